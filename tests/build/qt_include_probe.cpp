// Compiled with a core library's settings only; it must not compile.
#include <QtCore/QString>
int probe() { return QString("x").size(); }
