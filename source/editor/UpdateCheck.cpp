#include "UpdateCheck.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstring>

namespace wavecask::UpdateCheck
{

namespace
{
    class FetchThread : public juce::Thread
    {
    public:
        FetchThread() : juce::Thread (fetchThreadName) {}
        ~FetchThread() override { stopThread (fetchStopTimeoutMs); }

        void run() override;
    };

    class PollTimer : public juce::Timer
    {
    public:
        ~PollTimer() override { stopTimer(); }
        void timerCallback() override { checkForUpdates(); }
    };

    // The one global of the plug-in: every instance loaded in this process shares what
    // is known about updates, the request thread and the poll timer.
    struct ProcessState
    {
        std::atomic<bool> updateAvailable { false };
        juce::CriticalSection lock; // guards url and settings
        juce::String url;
        Settings settings = shippedSettings();

        // Message thread only.
        juce::int64 lastCacheTime = 0;
        double lastRequestTime = -1.0e18;
        std::unique_ptr<FetchThread> fetchThread;

        juce::SpinLock timerLock;
        std::weak_ptr<PollTimer> pollTimer;
    };

    ProcessState& processState()
    {
        static ProcessState state;
        return state;
    }

    juce::File cacheFile (const Settings& s) { return s.dataFolder.getChildFile (cacheFileName); }
    juce::File stampFile (const Settings& s) { return s.dataFolder.getChildFile (stampFileName); }

    // Unreadable, missing or oversized files count as absent.
    juce::String readSmallFile (const juce::File& file)
    {
        if (! file.existsAsFile() || file.getSize() > maxDocumentBytes)
            return {};
        return file.loadFileAsString();
    }

    // JUCE's JSON parser recurses once per level: refuse deep nesting before parsing so
    // that a hostile document cannot exhaust the stack. Its strings may be single-quoted
    // too, so either quote opens one (else a '"' inside '...' would hide what follows).
    bool nestingWithin (const juce::String& text, int limit)
    {
        int depth = 0;
        juce::juce_wchar quote = 0;
        bool escaped = false;
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;
            if (quote != 0)
            {
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
                quote = c;
            else if (c == '{' || c == '[')
            {
                if (++depth > limit)
                    return false;
            }
            else if (c == '}' || c == ']')
                --depth;
        }
        return true;
    }

    juce::var parseDocument (const juce::String& text)
    {
        // A body that is not UTF-8 is no JSON; and stepping through its characters (as the
        // checks below and the parser do) could run past the end of the text.
        const auto* bytes = text.toRawUTF8();
        const auto size = std::strlen (bytes);
        if (size > static_cast<size_t> (maxDocumentBytes) || ! juce::CharPointer_UTF8::isValidString (bytes, static_cast<int> (size))
            || ! nestingWithin (text, maxDocumentNesting))
            return {};
        return juce::JSON::parse (text);
    }

    // A JSON object; the framework counts arrays as objects too.
    bool isJsonObject (const juce::var& v) { return v.getDynamicObject() != nullptr; }

    // Part i of a dotted version as its decimal digits without leading zeros, so that
    // parts of any length compare as numbers.
    juce::String versionPart (const juce::StringArray& parts, int i)
    {
        if (i >= parts.size())
            return {};
        const auto part = parts[i].trim();
        return part.initialSectionContainingOnly ("0123456789").trimCharactersAtStart ("0");
    }

    int compareParts (const juce::String& a, const juce::String& b)
    {
        if (a.length() != b.length())
            return a.length() < b.length() ? -1 : 1;
        const int c = a.compare (b);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }

    juce::String withTrailingSlash (const juce::String& root) { return root.endsWithChar ('/') ? root : root + "/"; }

    juce::String fetchDocument (const Settings& s)
    {
        int status = 0;
        const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                 .withConnectionTimeoutMs (s.connectionTimeoutMs)
                                 .withNumRedirectsToFollow (s.maxRedirects)
                                 .withStatusCode (&status);
        auto stream = juce::URL (s.siteRoot + documentName).createInputStream (options);
        if (stream == nullptr || status != 200)
            return {};

        // Read at most one byte past the limit: a longer body is not a versions document.
        juce::MemoryOutputStream body;
        body.writeFromInputStream (*stream, maxDocumentBytes + 1);
        if (body.getDataSize() > static_cast<size_t> (maxDocumentBytes))
            return {};
        return body.toUTF8();
    }

    void FetchThread::run()
    {
        const auto s = currentSettings();
        const auto text = fetchDocument (s);
        if (threadShouldExit() || ! isJsonObject (parseDocument (text)))
            return; // the previous cache stays

        s.dataFolder.createDirectory();
        cacheFile (s).replaceWithText (text, false, false, "\r\n");
        parseVersionsDocument (text);
    }

    // Whether the stamp in "rs.dat" says a request was made within the last day. A
    // stamp from the future does not count.
    bool requestedRecently (const Settings& s, juce::int64 now)
    {
        const auto stamp = readSmallFile (stampFile (s)).trim().getLargeIntValue();
        return stamp > 0 && now >= stamp && now - stamp < requestIntervalMs;
    }

    void reloadCacheIfChanged (ProcessState& state, const Settings& s)
    {
        const auto file = cacheFile (s);
        if (! file.existsAsFile())
            return;
        const auto modified = file.getLastModificationTime().toMilliseconds();
        if (modified == state.lastCacheTime)
            return;
        state.lastCacheTime = modified;
        parseVersionsDocument (readSmallFile (file));
    }
}

juce::String configuredSiteRoot() { return withTrailingSlash (WAVECASK_SITE_ROOT); }

Settings shippedSettings()
{
    Settings s;
    s.siteRoot = configuredSiteRoot();
    s.dataFolder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Harrowby Studio");
    s.openPage = [] (const juce::URL& page) { page.launchInDefaultBrowser(); };
    return s;
}

void setSettings (Settings newSettings)
{
    newSettings.siteRoot = withTrailingSlash (newSettings.siteRoot);
    auto& state = processState();
    const juce::ScopedLock sl (state.lock);
    state.settings = std::move (newSettings);
}

Settings currentSettings()
{
    auto& state = processState();
    const juce::ScopedLock sl (state.lock);
    return state.settings;
}

void checkForUpdates()
{
    auto& state = processState();
    const auto s = currentSettings();

    reloadCacheIfChanged (state, s);

    if (state.fetchThread == nullptr)
        state.fetchThread = std::make_unique<FetchThread>();
    if (state.fetchThread->isThreadRunning())
        return;

    const double now = juce::Time::getMillisecondCounterHiRes();
    if (now - state.lastRequestTime < minRequestSpacingMs)
        return;

    const auto t = juce::Time::currentTimeMillis();
    if (requestedRecently (s, t))
        return;

    state.lastRequestTime = now;
    s.dataFolder.createDirectory();
    stampFile (s).replaceWithText (juce::String (t));
    state.fetchThread->startThread();
}

std::shared_ptr<void> acquirePollTimer()
{
    auto& state = processState();
    const juce::SpinLock::ScopedLockType sl (state.timerLock);
    if (auto timer = state.pollTimer.lock())
        return timer;

    auto timer = std::make_shared<PollTimer>();
    timer->startTimer (pollIntervalMs);
    state.pollTimer = timer;
    return timer;
}

int activePollTimerInterval()
{
    auto& state = processState();
    const juce::SpinLock::ScopedLockType sl (state.timerLock);
    const auto timer = state.pollTimer.lock();
    return timer != nullptr && timer->isTimerRunning() ? timer->getTimerInterval() : 0;
}

void parseVersionsDocument (const juce::String& text)
{
    const auto entry = parseDocument (text).getProperty (productKey, {});
    const auto version = entry.getProperty ("version", {}).toString();
    auto url = entry.getProperty ("url", {}).toString();

    auto& state = processState();
    const juce::ScopedLock sl (state.lock);
    // The pill can only ever open the maker's own pages.
    if (! isWithinSiteRoot (url, state.settings.siteRoot))
        url = state.settings.siteRoot;
    state.url = url;
    state.updateAvailable = isNewerVersion (version);
}

int compareVersions (const juce::String& a, const juce::String& b)
{
    const auto partsA = juce::StringArray::fromTokens (a.trim(), ".", {});
    const auto partsB = juce::StringArray::fromTokens (b.trim(), ".", {});
    const int count = std::max (partsA.size(), partsB.size());
    for (int i = 0; i < count; ++i)
        if (const int c = compareParts (versionPart (partsA, i), versionPart (partsB, i)); c != 0)
            return c;
    return 0;
}

bool isNewerVersion (const juce::String& version)
{
    return version.containsOnly ("0123456789.") && version.containsAnyOf ("123456789")
           && compareVersions (version, currentVersion) > 0;
}

bool isWithinSiteRoot (const juce::String& url, const juce::String& siteRoot)
{
    if (! siteRoot.endsWithChar ('/') || ! url.startsWith (siteRoot))
        return false;
    // Printable ASCII only: no spaces, controls or characters a launcher might split on.
    for (auto p = url.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p <= ' ' || *p > '~')
            return false;
    return true;
}

bool isUpdateAvailable() noexcept { return processState().updateAvailable.load(); }

juce::String updateUrl()
{
    auto& state = processState();
    const juce::ScopedLock sl (state.lock);
    return state.url;
}

void openUpdatePage()
{
    const auto s = currentSettings();
    auto page = updateUrl();
    if (page.isEmpty())
        page = s.siteRoot;
    if (s.openPage)
        s.openPage (juce::URL (page));
}

bool isFetching()
{
    const auto& thread = processState().fetchThread;
    return thread != nullptr && thread->isThreadRunning();
}

bool waitForFetch (int timeoutMs)
{
    const auto& thread = processState().fetchThread;
    return thread == nullptr || thread->waitForThreadToExit (timeoutMs);
}

void resetProcessState()
{
    auto& state = processState();
    if (state.fetchThread != nullptr)
        state.fetchThread->stopThread (fetchStopTimeoutMs);
    state.lastCacheTime = 0;
    state.lastRequestTime = -1.0e18;
    const juce::ScopedLock sl (state.lock);
    state.url = {};
    state.updateAvailable = false;
}

} // namespace wavecask::UpdateCheck
