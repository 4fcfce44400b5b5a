#ifndef ZEPHAL_GUI_CORE_QT_FILE_OPENING_H_
#define ZEPHAL_GUI_CORE_QT_FILE_OPENING_H_

// The desktop's reads and appends, from Qt code, under the rule of
// util/file_opening.h: the path is walked without following another
// user's link in a folder everyone may write, only a regular file is
// opened, and no open waits for a FIFO's other end. The window reads and
// appends to files in project folders that other users may share, where a
// FIFO at a log's name would otherwise freeze it for good.

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>

namespace zephal {

// Opens `file` (a QFile not open) on the file at `path`: for reading
// (QIODevice::ReadOnly) or for writing after what it holds
// (QIODevice::Append, with or without WriteOnly; made when missing). The
// QFile owns the descriptor and closes it. False with the reason otherwise
// (the system's text, the walk's refusal of a link, "it is a FIFO (named
// pipe), not a file"), and the errno of the failure in `error` when given
// (0 for a descriptor that Qt did not take), for a caller to whom a
// missing file means something else.
bool OpenFileUnderRule(const QString& path, QIODevice::OpenMode mode,
                       QFile* file, QString* reason, int* error = nullptr);

// The whole content of the file at `path`, opened as OpenFileUnderRule
// opens it for reading; false with the reason when it cannot be opened or
// read (with the errno of a failed open in `error`, as there).
bool ReadRegularFile(const QString& path, QByteArray* bytes, QString* reason,
                     int* error = nullptr);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_QT_FILE_OPENING_H_
