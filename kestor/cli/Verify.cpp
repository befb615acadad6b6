/*
 * Reads a backup set from end to end and gives a verdict on each stored file, without writing
 * anything. The set reader drives a visitor through its callbacks: a volume, a file's header, its
 * content record by record, then its end. Content of an uncompressed file goes straight to the
 * comparison, while compressed content is gathered into whole chunks, inflated, and compared as
 * the chunks come back in order. Reasons for damage and for differences collect separately during
 * a file, and its end turns them into one verdict, one count and one report.
 */
#include "kestor/cli/Verify.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "common/FixedText.h"
#include "kestor/archive/Image.h"
#include "kestor/archive/Inflater.h"
#include "kestor/archive/Record.h"
#include "platform/Paths.h"

namespace kestor::cli {

namespace {

using common::Status;

std::string inflateWords(archive::InflateResult result) {
  switch (result) {
    case archive::InflateResult::DataError: return "its data fails zlib's check";
    case archive::InflateResult::MemoryError: return "there was not enough memory to inflate it";
    case archive::InflateResult::BufferError:
      return "its stream inflates to more than " + std::to_string(archive::kInflateAreaSize) + " bytes";
    case archive::InflateResult::Ok: break;
  }
  return "it inflates";
}

// Holds the state of one file at a time: file() resets it, content() feeds it, and fileEnd() or
// brokeOff() closes it through finish(). A new per-file field must be reset in file(), or it
// carries over into the next file's verdict.
class Checker : public archive::SetVisitor {
 public:
  Checker(platform::FileSystem& fs, const VerifyOptions& options,
          const std::function<void(const FileVerdict&)>& report, VerifyReport& out)
      : fs_(fs), options_(options), report_(report), out_(out) {}

  Status volume(int number, const archive::FHEAD& first) override {
    if (number > 1) advance(archive::kRecordSize);  // the continuation record
    out_.volumes = number;
    if (number == 1) out_.SYSID = first.SYSID;
    return Status::ok();
  }

  Status file(const archive::FHEAD& h) override {
    inFile_ = true;
    v_ = FileVerdict{};
    v_.name = std::string(common::rtrim(h.FNAME));
    v_.compressed = h.isCompressed();
    v_.stored = h.FSIZE;
    damage_.clear();
    differences_.clear();
    image_.clear();
    chunks_ = 0;
    imageEnded_ = false;
    trailing_ = false;
    live_.reset();
    liveEntry_.reset();
    liveOffset_ = 0;
    contentDiffers_ = std::nullopt;
    inflater_.reset();
    // The callback captures this object, so results land in the same damage, size and offset
    // fields that uncompressed content uses.
    if (v_.compressed)
      inflater_ = std::make_unique<archive::ImageInflater>(
          options_.threads, [this](const archive::InflatedChunk& c) { inflated(c); });
    // Damage noted here does not stop the reading: the content is still checked, and later reasons
    // are joined to this one with "; ".
    if (h.COMPRESSIONTYPE != archive::kZlibCompression)
      damaged("it was written with compression method " + std::to_string(h.COMPRESSIONTYPE) +
              ", which this program cannot restore");
    // A blank identity in the header is accepted; a filled one must match this installation's.
    if (!common::isBlank(h.BKPID) && !common::sameText(h.BKPID, options_.backupIdentity))
      damaged("it was written by another installation (backup identity \"" +
              std::string(common::rtrim(h.BKPID)) + "\"), which a restore refuses");
    // Opened before the first content record arrives, since compare() only counts bytes when there
    // is no live file.
    if (options_.compare) openLive(h);
    advance(archive::kRecordSize);
    return Status::ok();
  }

  Status content(const char* data, std::size_t n) override {
    // A whole record is counted whatever n is, because progress measures bytes of the volumes and
    // not of the file.
    advance(archive::kRecordSize);
    if (!v_.compressed) {
      compare(data, n);
      v_.size += static_cast<int64_t>(n);
      return Status::ok();
    }
    if (imageEnded_) {
      trailing_ = true;
      return Status::ok();
    }
    image_.append(data, n);
    inflateChunks();
    return Status::ok();
  }

  Status fileEnd(const archive::FHEAD& h) override {
    // Finishing comes first, so that chunks still being inflated have added their damage and sizes
    // before the file is judged.
    if (inflater_) inflater_->finish();
    if (v_.compressed) {
      // The cases go from the most specific down. If four whole chunks were handed on and part of
      // another is left over, the message names chunk 5; with nothing left over, the image simply
      // ended too early.
      if (h.FSIZE == 0) {
        damaged("its compressed image is empty");
      } else if (!imageEnded_) {
        damaged(image_.empty() ? "its compressed image ends before its last chunk"
                               : "its compressed image breaks off in chunk " + std::to_string(chunks_ + 1));
      } else if (trailing_ || !image_.empty()) {
        damaged("bytes follow the last chunk of its compressed image");
      }
    }
    // A damaged file is not judged against the live one: finish() lets damage outrank differences,
    // so the result would not be shown.
    if (options_.compare && damage_.empty()) judgeLive(h);
    finish();
    return Status::ok();
  }

  // The set broke off inside the file in progress.
  void brokeOff(const std::string& why) {
    // When the set breaks off between two files, the last file already has its verdict and must
    // not be reported twice.
    if (!inFile_) return;
    if (inflater_) inflater_->finish();
    damaged(why);
    finish();
  }

 private:
  void advance(int64_t bytes) {
    read_ += bytes;
    if (options_.progress) options_.progress(v_.name, read_);
  }

  void damaged(const std::string& why) {
    if (!damage_.empty()) damage_ += "; ";
    damage_ += why;
  }

  // Each file that was begun passes through here once, so the three counts add up to the number of
  // reports. The live file is let go before the caller's report runs.
  void finish() {
    inFile_ = false;
    if (!damage_.empty()) {
      v_.kind = FileVerdict::Damaged;
      v_.why = damage_;
      ++out_.damaged;
    } else if (!differences_.empty()) {
      v_.kind = FileVerdict::Differs;
      v_.why = differences_;
      ++out_.differs;
    } else {
      v_.kind = FileVerdict::Ok;
      ++out_.ok;
    }
    live_.reset();
    report_(v_);
  }

  // Hands every whole chunk gathered so far to the inflater.
  void inflateChunks() {
    // `at` walks over the whole chunks, and the buffer is erased once at the end instead of being
    // shifted for each chunk.
    std::size_t at = 0;
    while (!imageEnded_ && image_.size() - at >= archive::kChunkHeaderSize) {
      auto header = archive::parseChunkHeader(image_.data() + at);
      if (!header) {
        // Without this, the header's message could come before those of earlier chunks still being
        // inflated.
        inflater_->finish();  // the chunks before it are judged first
        damaged("the header of chunk " + std::to_string(chunks_ + 1) + " of its compressed image is not readable");
        imageEnded_ = true;  // nothing after it can be found
        trailing_ = false;
        at = image_.size();
        break;
      }
      const std::size_t need = archive::kChunkHeaderSize + header->compressedLength;
      // The chunk is not complete yet: its bytes stay in the buffer until the next content record
      // adds more.
      if (image_.size() - at < need) break;
      ++chunks_;
      // Header and compressed bytes are copied together into the inflater's own area, which must
      // be filled before submit(). The buffer can then be erased while the chunk is being
      // inflated.
      std::memcpy(inflater_->next(), image_.data() + at, need);
      inflater_->submit(*header);
      at += need;
      if (!header->more) imageEnded_ = true;
    }
    image_.erase(0, at);
    // Bytes left in the same record after the last chunk are remembered as a flag and dropped;
    // fileEnd() turns the flag into damage.
    if (imageEnded_ && !image_.empty()) {
      trailing_ = true;
      image_.clear();
    }
  }

  // One chunk back from the inflater, in image order.
  void inflated(const archive::InflatedChunk& c) {
    const std::string chunk = "chunk " + std::to_string(c.number) + " of its compressed image";
    if (c.result != archive::InflateResult::Ok) {
      damaged(chunk + " does not inflate: " + inflateWords(c.result));
    } else if (!c.good()) {
      damaged(chunk + " inflates to " + std::to_string(c.inflated) + " bytes, short of the " +
              std::to_string(c.header.plainLength) + " it stands for");
    } else {
      compare(c.data, c.header.plainLength);
    }
    // The declared length is added for a failed chunk too, so the size reported is what the chunk
    // headers promise.
    v_.size += static_cast<int64_t>(c.header.plainLength);
  }

  // Finds and opens the live file under the stored name. Each early return leaves live_ empty, so
  // compare() and judgeLive() add nothing to the one difference noted here.
  void openLive(const archive::FHEAD&) {
    // A name with wildcard characters could match other files in a listing, so it is turned away
    // before the directory is asked.
    if (v_.name.find_first_of("*?\"<>|") != std::string::npos) {
      differ("the stored name is not a plain file name");
      return;
    }
    auto listed = fs_.list(v_.name, platform::ListKind::NormalFiles);
    // Listed entries are matched on base name and extension, without the directory and without
    // regard to case.
    const std::string want = platform::splitPath(v_.name).base + platform::splitPath(v_.name).extension;
    if (listed) {
      for (const platform::DirEntry& e : listed.value())
        if (common::sameTextNoCase(e.LNAME, want)) liveEntry_ = e;
    }
    if (!listed || !liveEntry_) {
      differ("there is no such file in the data directory");
      return;
    }
    auto opened = fs_.open(v_.name, platform::OpenMode::ReadShared);
    if (!opened) {
      differ("the live file cannot be read: " + opened.status().text());
      return;
    }
    live_ = std::move(opened.value());
  }

  void compare(const char* data, std::size_t n) {
    // After the first difference the live file is not read again; the offset still moves on to
    // stay in step with the stored bytes.
    if (!live_ || contentDiffers_) {
      liveOffset_ += static_cast<int64_t>(n);
      return;
    }
    buf_.resize(n);
    std::size_t got = 0;
    if (n > 0) {
      // readAt() counts positions from 1, liveOffset_ from 0.
      auto read = live_->readAt(liveOffset_ + 1, buf_.data(), n);
      got = read ? read.value() : 0;
    }
    for (std::size_t i = 0; i < n; ++i) {
      // A live file that ends early differs where it ends: if a block at offset 2000 yields 400
      // matching bytes and no more, the difference is at 2400. A failed read yields none, so the
      // block's first byte differs.
      if (i >= got || buf_[i] != data[i]) {
        contentDiffers_ = liveOffset_ + static_cast<int64_t>(i);
        break;
      }
    }
    liveOffset_ += static_cast<int64_t>(n);
  }

  void judgeLive(const archive::FHEAD& h) {
    if (!live_ || !liveEntry_) return;
    auto liveSize = live_->size();
    // -1 equals no stored size, so a size that cannot be had counts as a difference.
    const int64_t size = liveSize ? liveSize.value() : -1;
    if (size != v_.size)
      differ("size " + std::to_string(v_.size) + ", the live file's " + std::to_string(size));
    if (liveEntry_->LDATE != h.FDATE) differ("date differs");
    if (liveEntry_->LTIME != h.FTIME) differ("time differs");
    if (contentDiffers_) differ("content differs from offset " + std::to_string(*contentDiffers_));
  }

  void differ(const std::string& what) {
    if (!differences_.empty()) differences_ += "; ";
    differences_ += what;
  }

  platform::FileSystem& fs_;
  // Options, report and result are held by reference and must outlive the checker, as they do in
  // verifySet().
  const VerifyOptions& options_;
  const std::function<void(const FileVerdict&)>& report_;
  VerifyReport& out_;
  std::unique_ptr<archive::ImageInflater> inflater_;  // for the compressed file in progress

  bool inFile_ = false;
  FileVerdict v_;
  std::string damage_;
  std::string differences_;
  std::string image_;      // compressed bytes not yet handed on (at most one chunk)
  int chunks_ = 0;         // chunks handed to the inflater
  bool imageEnded_ = false;
  bool trailing_ = false;  // bytes after the last chunk
  std::unique_ptr<platform::File> live_;
  std::optional<platform::DirEntry> liveEntry_;
  int64_t liveOffset_ = 0;
  std::optional<int64_t> contentDiffers_;
  std::vector<char> buf_;
  int64_t read_ = 0;  // bytes of the volumes read (progress)
};

}  // namespace

VerifyReport verifySet(platform::FileSystem& fs, const archive::SetReader::OpenVolume& open,
                       const VerifyOptions& options, const std::function<void(const FileVerdict&)>& report) {
  VerifyReport out;
  Checker checker(fs, options, report, out);
  archive::SetReader reader(open);
  auto read = reader.read(checker);
  if (read) {
    out.summary = read.value();
    // When the reading fails, SYSID keeps the value that volume() took from volume 1.
    out.SYSID = out.summary.SYSID;
  } else {
    out.set = read.status();
    // Called after the reader has given up; it closes the file in progress, if there is one, with
    // the set's own error as the reason.
    checker.brokeOff(read.status().text());
  }
  return out;
}

std::string verdictLine(const FileVerdict& v) {
  std::string line;
  switch (v.kind) {
    case FileVerdict::Ok:
      line = "ok       " + v.name + "  " + std::to_string(v.size) + " bytes";
      if (v.compressed) line += " (compressed to " + std::to_string(v.stored) + ")";
      return line;
    case FileVerdict::Differs:
      return "differs  " + v.name + "  " + v.why;
    case FileVerdict::Damaged:
      return "damaged  " + v.name + "  " + v.why;
  }
  return line;
}

}  // namespace kestor::cli
