// Views and frame commands of the log windows: the log browser (BrowseLog)
// with its two lists read page by page, and the purge windows (PurgeForm,
// PurgeCheck, PurgeProcess). Widgets carry the control names as objectName;
// the windows' logic lives in kestor/log.

#include <algorithm>

#include <QAbstractTableModel>
#include <QDialog>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "ui/qt/WindowBinder.h"
#include "kestor/gui/AboutViews.h"
#include "kestor/gui/ViewKit.h"
#include "kestor/gui/Views.h"
#include "kestor/log/BrowseLog.h"
#include "kestor/log/LogColumns.h"
#include "kestor/log/PurgeCheck.h"
#include "kestor/log/PurgeForm.h"
#include "kestor/log/PurgeProcess.h"
#include "kestor/shell/About.h"
#include "kestor/shell/FormatFloppy.h"
#include "kestor/shell/Splasher.h"

namespace kestor::gui {

namespace {

using uiqt::QtDesktop;
using namespace viewkit;
using log::BrowseLog;

Qt::Alignment alignmentOf(log::Align a) {
  switch (a) {
    case log::Align::Left: return Qt::AlignLeft | Qt::AlignVCenter;
    case log::Align::Center: return Qt::AlignHCenter | Qt::AlignVCenter;
    case log::Align::Right: return Qt::AlignRight | Qt::AlignVCenter;
  }
  return Qt::AlignLeft | Qt::AlignVCenter;
}

// One list of the browser as a table model: the rows come from the window,
// which reads them from the log a page at a time as they are shown.
class LogListModel : public QAbstractTableModel {
 public:
  using Cell = std::function<std::string(int64_t row, std::size_t column)>;
  using Count = std::function<int64_t()>;
  LogListModel(const std::vector<log::Column>& columns, Count count, Cell cell, QObject* parent)
      : QAbstractTableModel(parent), columns_(columns), count_(std::move(count)), cell_(std::move(cell)) {}

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(count_());
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    const auto& c = columns_[static_cast<std::size_t>(index.column())];
    if (role == Qt::DisplayRole)
      return QString::fromStdString(cell_(index.row(), static_cast<std::size_t>(index.column())));
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(alignmentOf(c.align));
    return {};
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(columns_.size())) return {};
    const auto& c = columns_[static_cast<std::size_t>(section)];
    if (role == Qt::DisplayRole) return QString::fromUtf8(c.header);
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(alignmentOf(c.headerAlign));
    return {};
  }
  // The window refilled the list.
  void refill(int generation) {
    beginResetModel();
    generation_ = generation;
    endResetModel();
  }
  int generation() const { return generation_; }

 private:
  const std::vector<log::Column>& columns_;
  Count count_;
  Cell cell_;
  int generation_ = -1;
};

// A list of the browser: rows of one fixed height (so any number of rows
// scrolls at once), the columns' widths in dialog units, and type-ahead
// handed to `search` instead of Qt's own search through every row.
class LogList : public QTableView {
 public:
  LogList(const char* name, const std::vector<log::Column>& columns, QWidget* parent)
      : QTableView(parent) {
    setObjectName(name);
    setToolTip("Browsing Records");
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(false);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(true);
    columns_ = &columns;
  }
  // Sets the widths and resize modes once the model is set.
  void layOutColumns() {
    const int unit = fontMetrics().averageCharWidth();
    for (std::size_t i = 0; i < columns_->size(); ++i) {
      const auto& c = (*columns_)[i];
      const int section = static_cast<int>(i);
      horizontalHeader()->setSectionResizeMode(section, c.resizable ? QHeaderView::Interactive
                                                                    : QHeaderView::Fixed);
      // The last column takes the room the others leave: a width of its own
      // would push the list past its window and show a scroll bar for nothing.
      if (i + 1 == columns_->size()) continue;
      horizontalHeader()->resizeSection(section, (c.width * unit + 3) / 4);
    }
  }
  // Widens the columns whose heading or current row needs more room than
  // the width in dialog units gives it (the font here is not the one the
  // widths were chosen for). Only the current row is measured: it is read
  // already, and a list's rows share their column's picture.
  void fitColumns() {
    if (!model()) return;
    const int row = currentIndex().row();
    const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 2;
    for (int c = 0; c < model()->columnCount(); ++c) {
      int need = horizontalHeader()->sectionSizeHint(c);
      if (row >= 0) {
        QString text = model()->index(row, c).data(Qt::DisplayRole).toString();
        while (text.endsWith(' ')) text.chop(1);
        need = std::max(need, fontMetrics().horizontalAdvance(text) + margin);
      }
      if (need > columnWidth(c)) horizontalHeader()->resizeSection(c, need);
    }
  }
  void keyboardSearch(const QString& text) override {
    if (search && !text.isEmpty()) search(text);
  }
  std::function<void(const QString&)> search;

 private:
  const std::vector<log::Column>* columns_ = nullptr;
};

// Tells the window when its locate entry is left with TAB.
class LocateTabFilter : public QObject {
 public:
  LocateTabFilter(QWidget* top, QObject* parent) : QObject(parent), top_(top) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusOut) {
      auto reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
        std::string name = watched->objectName().toStdString();
        QWidget* top = top_;
        forward(top, [top, name] {
          if (auto* binder = top->findChild<uiqt::WindowBinder*>()) binder->window().accepted(name);
        });
      }
    }
    return false;
  }

 private:
  QWidget* top_;
};

// "Browse the Backup Log File": the sort sheet with the locate entry on its
// first tab, the sets list, the files list of the selected set, Close.
QtDesktop::View browseLogView(common::Window& window, QtDesktop&) {
  auto& w = static_cast<BrowseLog&>(window);
  QDialog* d = dialog(w, BrowseLog::kProcedure);
  d->setSizeGripEnabled(true);
  d->setWindowFlag(Qt::WindowMinMaxButtonsHint, true);
  auto* layout = new QVBoxLayout(d);

  auto* sheet = new QTabWidget(d);
  sheet->setObjectName(BrowseLog::kOrder);
  auto* bySet = new QWidget(sheet);
  part(bySet, "TAB1PAGE");
  auto* locate = new QHBoxLayout(bySet);
  locate->addWidget(label(bySet, w, BrowseLog::kLocateLabel));
  auto* entry = new QLineEdit(bySet);
  entry->setObjectName(BrowseLog::kLocate);
  entry->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9, ]{0,18}"), entry));
  entry->setFixedWidth(entry->fontMetrics().horizontalAdvance(QString(16, '0')));
  entry->installEventFilter(new LocateTabFilter(d, entry));
  locate->addWidget(entry);
  locate->addWidget(label(bySet, w, BrowseLog::kLocateHint));
  locate->addStretch(1);
  auto* byDate = new QWidget(sheet);
  part(byDate, "TAB2PAGE");
  sheet->addTab(bySet, text(w, BrowseLog::kBySetCaption));
  sheet->addTab(byDate, text(w, BrowseLog::kByDateCaption));
  sheet->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  layout->addWidget(sheet);

  auto* sets = new LogList(BrowseLog::kSets, log::setColumns(), d);
  auto* setsModel = new LogListModel(
      log::setColumns(), [&w] { return w.setRowCount(); },
      [&w](int64_t r, std::size_t c) { return w.setCell(r, c); }, sets);
  sets->setModel(setsModel);
  sets->layOutColumns();
  layout->addWidget(sets, 3);

  auto* files = new LogList(BrowseLog::kFiles, log::itemColumns(), d);
  auto* filesModel = new LogListModel(
      log::itemColumns(), [&w] { return w.itemRowCount(); },
      [&w](int64_t r, std::size_t c) { return w.itemCell(r, c); }, files);
  files->setModel(filesModel);
  files->layOutColumns();
  layout->addWidget(files, 2);

  layout->addLayout(buttonRow({button(d, w, BrowseLog::kClose)}));
  d->resize(760, 520);

  // Widget events the binder does not know.
  QObject::connect(sheet, &QTabWidget::currentChanged, d, [d, &w](int index) {
    forward(d, [&w, index] {
      w.control(BrowseLog::kOrder).value = index + 1;
      w.changed(BrowseLog::kOrder);
    });
  });
  QObject::connect(sets->selectionModel(), &QItemSelectionModel::currentRowChanged, d,
                   [d, &w](const QModelIndex& current) {
                     if (!current.isValid()) return;
                     forward(d, [&w, r = current.row()] {
                       w.control(BrowseLog::kSets).value = r;
                       w.changed(BrowseLog::kSets);
                     });
                   });
  QObject::connect(files->selectionModel(), &QItemSelectionModel::currentRowChanged, d,
                   [d, &w](const QModelIndex& current) {
                     if (!current.isValid()) return;
                     forward(d, [&w, r = current.row()] {
                       w.control(BrowseLog::kFiles).value = r;
                       w.changed(BrowseLog::kFiles);
                     });
                   });
  files->search = [d, &w](const QString& typed) {
    const QByteArray bytes = typed.right(1).toLatin1();
    if (bytes.isEmpty()) return;
    forward(d, [&w, c = bytes[0]] { w.typeAhead(c); });
  };

  // Shows the lists as the window holds them: refilled, and the selection.
  auto show = [&w](LogList* list, LogListModel* model, int generation, int64_t selected) {
    if (model->generation() != generation) model->refill(generation);
    if (selected < 0 || selected >= model->rowCount()) return;
    QModelIndex index = model->index(static_cast<int>(selected), 0);
    if (list->currentIndex().row() != index.row()) {
      list->selectionModel()->setCurrentIndex(
          index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      list->scrollTo(index, QAbstractItemView::EnsureVisible);
      list->fitColumns();
    }
  };
  QtDesktop::View v;
  v.widget = d;
  v.sync = [&w, sheet, sets, setsModel, files, filesModel, show] {
    const int tab = w.control(BrowseLog::kOrder).value - 1;
    if (sheet->currentIndex() != tab) sheet->setCurrentIndex(tab);
    show(sets, setsModel, w.setsGeneration(), w.selectedSetRow());
    show(files, filesModel, w.itemsGeneration(), w.selectedItemRow());
  };
  return v;
}

// "Purge Backup Log": the range and the two buttons.
QtDesktop::View purgeFormView(common::Window& w, QtDesktop&) {
  using log::PurgeForm;
  QDialog* d = dialog(w, PurgeForm::kProcedure);
  auto* layout = new QVBoxLayout(d);
  auto* grid = new QGridLayout;
  int row = 0;
  for (auto [prompt, name] : {std::pair{PurgeForm::kFirstSetLabel, PurgeForm::kFirstSet},
                              {PurgeForm::kLastSetLabel, PurgeForm::kLastSet}}) {
    grid->addWidget(label(d, w, prompt), row, 0);
    auto* entry = new QLineEdit(d);
    entry->setObjectName(name);
    // Up to eight digits, shown with the picture's thousands commas.
    entry->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9,]{0,10}"), entry));
    entry->setMaxLength(10);
    entry->setAlignment(Qt::AlignRight);
    entry->setFixedWidth(entry->fontMetrics().horizontalAdvance(QString(12, '0')));
    grid->addWidget(entry, row, 1);
    ++row;
  }
  layout->addLayout(grid);
  layout->addLayout(buttonRow({button(d, w, PurgeForm::kStartDeleting), button(d, w, PurgeForm::kCancel)}));
  QtDesktop::View v;
  v.widget = d;
  return v;
}

// "Deletion Check": the warning in a box and the two buttons.
QtDesktop::View purgeCheckView(common::Window& w, QtDesktop&) {
  using log::PurgeCheck;
  QDialog* d = dialog(w, PurgeCheck::kProcedure);
  auto* layout = new QVBoxLayout(d);
  auto* box = new QFrame(d);
  box->setObjectName(PurgeCheck::kBox);
  box->setFrameShape(QFrame::Box);
  auto* inBox = new QVBoxLayout(box);
  QLabel* heading = label(box, w, PurgeCheck::kHeading);
  heading->setAlignment(Qt::AlignCenter);
  heading->setStyleSheet("font-weight: bold; color: red;");
  inBox->addWidget(heading);
  inBox->addWidget(label(box, w, PurgeCheck::kWarning, true));
  layout->addWidget(box);
  layout->addLayout(buttonRow({button(d, w, PurgeCheck::kStartDeleting), button(d, w, PurgeCheck::kCancel)}));
  d->setMinimumWidth(380);
  QtDesktop::View v;
  v.widget = d;
  return v;
}

// "Processing Records": the thermometer, the percentage and Cancel.
QtDesktop::View purgeProcessView(common::Window& w, QtDesktop&) {
  using log::PurgeProcess;
  QDialog* d = dialog(w, PurgeProcess::kProcedure);
  auto* layout = new QVBoxLayout(d);
  auto* bar = new QProgressBar(d);
  bar->setObjectName(PurgeProcess::kThermometer);
  bar->setRange(0, 100);
  bar->setTextVisible(false);
  layout->addWidget(bar);
  QLabel* userString = label(d, w, PurgeProcess::kUserText);
  userString->setAlignment(Qt::AlignCenter);
  layout->addWidget(userString);
  QLabel* pct = label(d, w, PurgeProcess::kPercent);
  pct->setAlignment(Qt::AlignCenter);
  layout->addWidget(pct);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(button(d, w, PurgeProcess::kCancel));
  buttons->addStretch(1);
  layout->addLayout(buttons);
  d->setMinimumWidth(300);
  QtDesktop::View v;
  v.widget = d;
  v.sync = [&w, bar] { bar->setValue(w.control(PurgeProcess::kThermometer).value); };
  return v;
}

}  // namespace

void registerLogViews(QtDesktop& desktop) {
  desktop.registerView(BrowseLog::kProcedure, browseLogView);
  desktop.registerView(log::PurgeForm::kProcedure, purgeFormView);
  desktop.registerView(log::PurgeCheck::kProcedure, purgeCheckView);
  desktop.registerView(log::PurgeProcess::kProcedure, purgeProcessView);
  registerAboutViews(desktop);
}

void wireLog(data::Context& ctx, shell::FrameCommands& commands) {
  auto browsers = std::make_shared<log::LogBrowsers>(ctx);
  commands.browseLog = [browsers] { browsers->open(); };
  commands.closeLogBrowser = [&ctx, browsers] {
    // The close request goes to the browser's window, which takes its view
    // off the screen and saves its position.
    if (auto* qt = dynamic_cast<QtDesktop*>(&ctx.desktop)) {
      if (QWidget* view = qt->viewOf(BrowseLog::kProcedure)) view->close();
    }
    browsers->close();
  };
  commands.purgeForm = [&ctx] {
    log::PurgeForm form(ctx);
    ctx.desktop.runModal(form);
  };
  commands.formatFloppy = [&ctx] { shell::formatFloppy(ctx.desktop); };
  commands.about = [&ctx] { shell::openAbout(ctx); };
  commands.splash = [&ctx] { shell::openSplasher(ctx); };
}

}  // namespace kestor::gui
