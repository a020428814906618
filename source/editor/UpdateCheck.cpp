#include "UpdateCheck.h"

namespace wavecask::UpdateCheck
{

void checkForUpdates() {}

std::shared_ptr<void> acquirePollTimer() { return {}; }

} // namespace wavecask::UpdateCheck
