// Engine and dense runs: starting a job, the job poll, cancelling.

#include "gui/nimbrel.h"

namespace zephal {

void Nimbrel::ProductSFM() {}

void Nimbrel::ProductMVS() {}

void Nimbrel::CancelProduct() {}

void Nimbrel::handleTimeout() {}

void Nimbrel::RemoveJobQueues() {}

}  // namespace zephal
