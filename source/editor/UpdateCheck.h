#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace wavecask::UpdateCheck
{

// Where the check asks and what it keeps. The shipped plug-in uses shippedSettings();
// tests point it at a local server and a temporary folder.
struct Settings
{
    juce::String siteRoot; // scheme, host and a trailing slash
    juce::File dataFolder; // holds "rv.dat" and "rs.dat"
    int connectionTimeoutMs = 10000;
    int maxRedirects = 5;
    // Opens a page for the user.
    std::function<void (const juce::URL&)> openPage;
};

// The maker's site root as configured for the build, with a trailing slash.
juce::String configuredSiteRoot();
Settings shippedSettings();

// Message thread, while no request is running.
void setSettings (Settings newSettings);
Settings currentSettings();

constexpr const char* currentVersion = "1.2.0";
constexpr const char* productKey = "wavecask";
constexpr const char* cacheFileName = "rv.dat";
constexpr const char* stampFileName = "rs.dat";
constexpr const char* documentName = "versions.json";
constexpr const char* fetchThreadName = "hrb-c";
constexpr int pollIntervalMs = 600000;
constexpr double minRequestSpacingMs = 3600000.0;
constexpr juce::int64 requestIntervalMs = 86400000;
constexpr int fetchStopTimeoutMs = 12000;
// A versions document is a few hundred bytes; anything far larger is not one.
constexpr int maxDocumentBytes = 65536;
constexpr int maxDocumentNesting = 32;

// Asks the maker's web site, at most once a day, whether a newer version exists.
// Message thread: each editor calls it once when it opens, and the poll timer every
// ten minutes.
void checkForUpdates();

// A share of the process-wide poll timer; the processor holds one for its lifetime and
// the timer stops when the last share goes.
std::shared_ptr<void> acquirePollTimer();
// The poll timer's interval, or 0 while no processor holds it.
int activePollTimerInterval();

// Reads a versions document and publishes what it says (any thread).
void parseVersionsDocument (const juce::String& text);

// -1, 0 or 1 as the dotted version a is older than, equal to or newer than b.
int compareVersions (const juce::String& a, const juce::String& b);
// Whether a version text names a release newer than this one.
bool isNewerVersion (const juce::String& version);
// Whether url lies on the site: it begins with the root (scheme, host and the slash after
// them) and holds nothing but printable characters.
bool isWithinSiteRoot (const juce::String& url, const juce::String& siteRoot);

bool isUpdateAvailable() noexcept;
// The page to open for the update; empty until a document was parsed.
juce::String updateUrl();
void openUpdatePage();

// The request thread, for tests: whether it runs, and waiting for it to finish.
bool isFetching();
bool waitForFetch (int timeoutMs);
// Forgets what this process knew (as in a newly loaded library); stops a running request.
void resetProcessState();

} // namespace wavecask::UpdateCheck
