// What the engines' globals check must refuse: a header of ours that brings
// the globals in.
#include "kestor/backup/BackForm.h"
