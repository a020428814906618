#pragma once

#include <memory>

namespace wavecask::UpdateCheck
{

// Asks the maker's web site, at most once a day, whether a newer version exists.
// Message thread. Placeholder until the update check is built.
void checkForUpdates();

// A share of the process-wide poll timer; the processor holds one for its lifetime and
// the timer stops when the last share goes.
std::shared_ptr<void> acquirePollTimer();

} // namespace wavecask::UpdateCheck
