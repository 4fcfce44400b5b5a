// Projects and reconstructions: new, open, recent, close and delete.

#include "gui/nimbrel.h"

namespace zephal {

void Nimbrel::NewProject() {}

void Nimbrel::OpenProject() {}

void Nimbrel::OpenProjectWith() {}

void Nimbrel::CloseProject() {}

void Nimbrel::DeleteRecon() {}

}  // namespace zephal
