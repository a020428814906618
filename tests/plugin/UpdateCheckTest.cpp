/*
 * Tests the update check from version comparison up to the pill that a corner layer shows when a
 * newer version is known. A global environment first points the process-wide settings at a
 * temporary folder and a dead port; the fixture then swaps in its own local server and folder for
 * a test and puts the earlier settings back. What the check has learned is process state, so tests
 * reset it to stand in for a new library load while the cache and stamp files stay on disk. The
 * request runs in the background, so a test waits for it before reading a result that comes from
 * the site.
 */
#include "CornerLayer.h"
#include "EditorTestHelpers.h"
#include "LocalHttpServer.h"
#include "UpdateCheck.h"
#include "WavecaskProcessor.h"

#include <gtest/gtest.h>

namespace wavecask
{
namespace
{
    namespace uc = UpdateCheck;

    // Upper bound for waiting on a background request. It stays well above testTimeoutMs so that a
    // request to a silent site ends through its own timeout, not through this wait.
    constexpr int fetchWaitMs = 30000;
    // Long enough for a loaded machine, short enough for the one test that waits it out;
    // the shipped value is 10 s.
    constexpr int testTimeoutMs = 4000;

    // Pages the update check asked to open, instead of a browser.
    juce::StringArray& openedPages()
    {
        // Built on first use and shared by the whole program, so pages opened in one test would
        // still be listed in the next; the fixture clears the list in SetUp.
        static juce::StringArray pages;
        return pages;
    }

    uc::Settings testSettings (const juce::String& root, const juce::File& folder)
    {
        // What is not set here keeps its default. maxRedirects is one such field, so the redirect
        // test runs with the default limit.
        uc::Settings s;
        s.siteRoot = root;
        s.dataFolder = folder;
        s.connectionTimeoutMs = testTimeoutMs;
        // toString (false) leaves out the query parameters, so tests compare the opened page by
        // root and path.
        s.openPage = [] (const juce::URL& page) { openedPages().add (page.toString (false)); };
        return s;
    }

    // A root on which nothing listens: the port of a listener that was closed again.
    juce::String unreachableRoot()
    {
        // Port 0 lets the system pick a free port. The number has to be read before close, because
        // a closed socket no longer reports it.
        juce::StreamingSocket socket;
        socket.createListener (0, "127.0.0.1");
        const int port = socket.getBoundPort();
        socket.close();
        // The final slash belongs to the root: isWithinSiteRoot accepts nothing under a root
        // without one.
        return "http://127.0.0.1:" + juce::String (port) + "/";
    }

    // Every test of this program (editors included) runs against a temporary data folder
    // and a site on 127.0.0.1 where nothing answers, never the user's folder, the real
    // site or a browser.
    class UpdateCheckIsolation : public testing::Environment
    {
    public:
        void SetUp() override
        {
            // createTempFile only finds an unused name and creates nothing; createDirectory then
            // makes the folder.
            folder = juce::File::createTempFile ("wavecask-update");
            folder.createDirectory();
            uc::setSettings (testSettings (unreachableRoot(), folder));
            uc::resetProcessState();
        }

        void TearDown() override
        {
            uc::resetProcessState();
            folder.deleteRecursively();
        }

        juce::File folder;
    };

    // Initialising this variable registers the environment before main runs the tests, and gtest
    // takes ownership of the object. Nothing reads the variable afterwards, hence maybe_unused.
    [[maybe_unused]] testing::Environment* const isolation = testing::AddGlobalTestEnvironment (new UpdateCheckIsolation);

    // The entry "other" names 9.9.9, which would show up as an update if the parser looked at the
    // wrong entry. The arguments go in unescaped, so they must be valid inside a JSON string. Line
    // ends are plain LF, which the cache test relies on when it expects CR LF on disk.
    juce::String versionsDocument (const juce::String& version, const juce::String& url)
    {
        return "{\n  \"other\": {\"version\": \"9.9.9\"},\n  \"wavecask\": {\"version\": \"" + version + "\", \"url\": \"" + url + "\"}\n}\n";
    }

    // The EQ display's place in the 1120 x 700 editor.
    const juce::Rectangle<int> displayBounds (300, 52, 820, 300);
    // The pill sits 8 px inside the display's lower right corner: 1008 + 104 = 1112 against a
    // right edge of 1120, and 324 + 20 = 344 against a bottom of 52 + 300 = 352.
    const juce::Rectangle<int> expectedPill (1008, 324, 104, 20);

    // A corner layer as an editor of `processor` holds it.
    std::unique_ptr<CornerLayer> openCornerLayer (WavecaskProcessor& processor)
    {
        auto layer = std::make_unique<CornerLayer>();
        layer->setBounds (0, 0, 1120, 700);
        layer->setDisplayBounds (displayBounds);
        // The layer gets a pointer to the processor's flag, so the processor must outlive the
        // layer. Tests declare the processor first.
        layer->setAcknowledgedFlag (&processor.updateNoticeAcknowledged());
        // The pill reflects what was known at the last refresh; a result that arrives later needs
        // another call.
        layer->refresh();
        return layer;
    }

    // Gives a test its own server, data folder and empty process state. A test may change the root
    // through useRoot at any time, because TearDown restores the settings as a whole.
    class UpdateCheckTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (server.isListening());
            folder = juce::File::createTempFile ("wavecask-update-test");
            ASSERT_TRUE (folder.createDirectory());
            uc::resetProcessState();
            useRoot (server.root());
            openedPages().clear();
        }

        void TearDown() override
        {
            // A request may still be using the server, the settings and the folder, so it has to
            // end before they are reset, replaced and deleted. Tests that never wait themselves
            // depend on this.
            uc::waitForFetch (fetchWaitMs);
            uc::resetProcessState();
            uc::setSettings (previous);
            folder.deleteRecursively();
        }

        void useRoot (const juce::String& root) { uc::setSettings (testSettings (root, folder)); }

        // An editor opening: one check, then the request (if any) runs to its end.
        void openEditorAndWait()
        {
            // A failed ASSERT leaves only this helper, not the test that called it, so the test's
            // own checks still run afterwards.
            uc::checkForUpdates();
            ASSERT_TRUE (uc::waitForFetch (fetchWaitMs));
        }

        // A new library load: what the process knew is gone, the files stay.
        void restartProcess() { uc::resetProcessState(); }

        // rv.dat holds the last accepted versions document, rs.dat the time of the last request as
        // decimal milliseconds. Tests write both directly to stage an earlier run.
        juce::File cache() const { return folder.getChildFile ("rv.dat"); }
        juce::File stamp() const { return folder.getChildFile ("rs.dat"); }
        // Counts requests to this one path; the hops of a redirect chain have paths of their own
        // and are not included.
        int documentRequests() const { return server.requestCount ("/versions.json"); }

        // Read while the fixture is constructed, before SetUp installs its own settings, so it
        // holds those of the global environment.
        uc::Settings previous = uc::currentSettings();
        test::LocalHttpServer server;
        juce::File folder;
    };
}

// Missing parts count as zero, so "1.2" equals "1.2.0" and an empty version equals "0.0". Parts
// compare as numbers: "1.10.0" is above "1.9.0" because 10 > 9, where comparing text would say the
// opposite. Leading zeros and outer spaces make no difference.
TEST (CompareVersions, ComparesDottedPartsAsNumbers)
{
    struct Case { const char* a; const char* b; int expected; };
    const Case cases[] {
        { "1.2.0.1", "1.2.0", 1 },
        { "1.2.0", "1.2.0.1", -1 },
        { "1.2", "1.2.0", 0 },
        { "1.2.0", "1.2.0.0.0", 0 },
        { "1.3.0", "1.2.0", 1 },
        { "1.1.9", "1.2.0", -1 },
        { "1.10.0", "1.9.0", 1 },
        { "2", "1.99.99", 1 },
        { "01.02.000", "1.2", 0 },
        { "  1.2.0 ", "1.2.0", 0 },
        { "", "0.0", 0 },
        { "0.0.1", "", 1 },
        // Parts longer than any integer type still compare by value.
        { "1.99999999999999999999999", "1.99999999999999999999998", 1 },
        { "123456789012345678901234567890", "1.2.0", 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (uc::compareVersions (c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

// The table takes the running version to be 1.2.0, so raising that version means revising it,
// along with the tests that use 1.3.0 as the newer one. This rule is stricter than
// compareVersions: a leading space or a trailing line break disqualifies a version instead of
// being trimmed.
TEST (UpdateVersionRule, OnlyDigitsAndDotsAboveThisVersionCountAsNewer)
{
    struct Case { const char* version; bool newer; };
    const Case cases[] {
        { "1.3.0", true },   { "1.2.0.1", true }, { "2", true },       { "1.2.1", true },
        { "1.2.0", false },  { "1.2", false },    { "1.1.9", false },  { "0.9.99", false },
        { "0.0.0", false },  { "000", false },    { "...", false },    { "", false },
        { "1.3.0-beta", false }, { "v1.3.0", false }, { " 1.3.0", false }, { "1.3.0\n", false },
        { "1,3,0", false },  { "-2.0", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (uc::isNewerVersion (c.version), c.newer) << "'" << c.version << "'";
}

// A page has to begin with the whole root, final slash included. A longer host name, a user part
// or a port all differ from the root before that slash, and the bare host without the slash falls
// short of it. Spaces and line breaks are refused even under the right root.
TEST (UpdateSiteRoot, AcceptsOnlyPagesUnderTheRoot)
{
    const juce::String root ("https://harrowby.studio/");
    struct Case { const char* url; bool inside; };
    const Case cases[] {
        { "https://harrowby.studio/", true },
        { "https://harrowby.studio/wavecask/download?from=1.2.0#mac", true },
        { "https://harrowby.studio", false },
        { "https://harrowby.studio.evil.com/", false },
        { "https://harrowby.studio@evil.com/", false },
        { "https://user@harrowby.studio/", false },
        { "https://harrowby.studio:8443/", false },
        { "http://harrowby.studio/wavecask/", false },
        { "HTTPS://evil.com/https://harrowby.studio/", false },
        { "javascript:alert(1)//https://harrowby.studio/", false },
        { "file:///etc/passwd", false },
        { "https://harrowby.studio/a b", false },
        { "https://harrowby.studio/\n--flag", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (uc::isWithinSiteRoot (c.url, root), c.inside) << c.url;

    // Here the URL does begin with the root's text, because the root lacks its slash and the
    // longer host name just continues it. Such a root must therefore accept nothing.
    EXPECT_FALSE (uc::isWithinSiteRoot ("https://harrowby.studio.evil.com/", "https://harrowby.studio"));
}

TEST (UpdateSiteRoot, ShippedSettingsUseTheSecureConfiguredRootAndTheAppDataFolder)
{
    // The other tests run with replaced settings, so the shipped values are checked here without
    // putting them to use.
    const auto s = uc::shippedSettings();
    EXPECT_EQ (s.siteRoot, uc::configuredSiteRoot());
    EXPECT_TRUE (s.siteRoot.startsWith ("https://"));
    EXPECT_TRUE (s.siteRoot.endsWithChar ('/'));
    // A prefix check rather than equality leaves room for a final slash that the macro may lack.
    EXPECT_TRUE (s.siteRoot.startsWith (WAVECASK_SITE_ROOT));
    EXPECT_EQ (s.dataFolder, juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Harrowby Studio"));
    EXPECT_EQ (s.connectionTimeoutMs, 10000);
    EXPECT_EQ (s.maxRedirects, 5);
    EXPECT_TRUE (static_cast<bool> (s.openPage));
}

// Version and URL are judged separately. A URL outside the root is replaced by the root while its
// version still counts, and a valid URL is published even when the version is not newer. Without a
// usable entry the URL is the root.
TEST_F (UpdateCheckTest, DocumentParsingPublishesVersionAndUrl)
{
    struct Case { juce::String text; bool available; juce::String url; };
    const auto root = server.root();
    const Case cases[] {
        { versionsDocument ("1.3.0", root + "wavecask/"), true, root + "wavecask/" },
        { versionsDocument ("1.3.0", "https://evil.example/"), true, root },
        { "{\"wavecask\": {\"version\": \"1.4.0\"}}", true, root },
        { versionsDocument ("1.2.0", root + "wavecask/"), false, root + "wavecask/" },
        { "{\"other\": {\"version\": \"3.0.0\"}}", false, root },
        { "[1, 2, 3]", false, root },
        { "not json at all", false, root },
        { "", false, root },
    };
    for (const auto& c : cases)
    {
        // Starts the row with nothing known, so it cannot pass on what the row before published.
        uc::resetProcessState();
        uc::parseVersionsDocument (c.text);
        EXPECT_EQ (uc::isUpdateAvailable(), c.available) << c.text;
        EXPECT_EQ (uc::updateUrl(), c.url) << c.text;
    }
}

// Both refused documents name 1.3.0, so they would show an update if they got through. They go
// first straight to the parser, then through a real request, where they must not reach the cache
// either.
TEST_F (UpdateCheckTest, HostileDocumentsAreIgnoredWithoutHarm)
{
    // Deep nesting would exhaust a small thread stack in a recursive parser; an oversized
    // body is no versions document.
    const auto deep = "{\"wavecask\": {\"version\": \"1.3.0\", \"x\": " + juce::String::repeatedString ("[", 30000)
                      + juce::String::repeatedString ("]", 30000) + "}}";
    // Flat, valid JSON with 70,000 characters of padding, so its size is the only reason to refuse
    // it.
    const auto padded = "{\"wavecask\": {\"version\": \"1.3.0\", \"pad\": \"" + juce::String::repeatedString ("x", 70000) + "\"}}";
    for (const auto& text : { deep, padded })
    {
        uc::resetProcessState();
        uc::parseVersionsDocument (text);
        EXPECT_FALSE (uc::isUpdateAvailable());
    }

    // A little nesting is fine.
    uc::parseVersionsDocument ("{\"wavecask\": {\"version\": \"1.3.0\", \"notes\": [[{\"a\": [1]}]]}}");
    EXPECT_TRUE (uc::isUpdateAvailable());

    for (const auto& text : { deep, padded })
    {
        // Three things would spoil the next request: the hour the process itself waits, the day
        // stamp, and an update already known from the parse above or from a cache file. The reset
        // and the two deletions clear them.
        restartProcess();
        stamp().deleteFile();
        cache().deleteFile();
        const int before = documentRequests();
        server.setJson ("/versions.json", text);
        openEditorAndWait();
        // The request did go out, so the missing cache file means that the reply was refused, not
        // that the check was skipped.
        EXPECT_EQ (documentRequests(), before + 1);
        EXPECT_FALSE (cache().exists());
        EXPECT_FALSE (uc::isUpdateAvailable());
    }
}

TEST_F (UpdateCheckTest, NestingAfterASingleQuotedStringIsRefusedToo)
{
    // The framework's parser takes single-quoted strings too: a double quote inside one
    // must not hide the brackets after it from the nesting limit.
    const auto deep = "{\"wavecask\": {\"version\": \"1.3.0\", \"x\": ['\"', " + juce::String::repeatedString ("[", 30000)
                      + juce::String::repeatedString ("]", 30000) + "]}}";
    // A scan that knew only double quotes would take the quote inside '"' as the start of a string
    // and count none of the 30,000 brackets that follow.
    uc::parseVersionsDocument (deep);
    EXPECT_FALSE (uc::isUpdateAvailable());

    // The same quoting with little nesting is accepted, so depth is what gets refused. The last
    // item is the reverse case, a single quote inside double quotes.
    uc::parseVersionsDocument ("{\"wavecask\": {\"version\": \"1.3.0\", \"x\": ['\"', [[1]], \"'\"]}}");
    EXPECT_TRUE (uc::isUpdateAvailable());
}

TEST_F (UpdateCheckTest, ABodyThatIsNotUtf8IsNoDocument)
{
    // A body as the request reads it, ending in the lead byte of a four-byte sequence:
    // stepping over that character would run past the end of the text.
    const char bytes[] = "{\"wavecask\": {\"version\": \"1.3.0\"}}\xF0";
    juce::MemoryOutputStream body;
    // sizeof includes the terminating zero; taking one off makes 0xF0 the last byte of the body.
    body.write (bytes, sizeof (bytes) - 1);
    uc::parseVersionsDocument (body.toUTF8());
    EXPECT_FALSE (uc::isUpdateAvailable());

    // C3 A9 is a complete two-byte sequence, so text beyond ASCII is accepted as long as it is
    // well formed. The escape ends at the backslash; a hex digit put right after A9 would become
    // part of it.
    uc::parseVersionsDocument (juce::String::fromUTF8 ("{\"wavecask\": {\"version\": \"1.3.0\", \"notes\": \"caf\xC3\xA9\"}}"));
    EXPECT_TRUE (uc::isUpdateAvailable());
}

TEST_F (UpdateCheckTest, NewerVersionShowsThePillInEveryOpenEditor)
{
    const auto body = versionsDocument ("1.3.0", server.root() + "wavecask/download");
    server.setJson ("/versions.json", body);
    WavecaskProcessor first, second;
    auto layerA = openCornerLayer (first);
    auto layerB = openCornerLayer (second);
    EXPECT_FALSE (layerA->isPillShown());

    // The clock is read on both sides of the request so that the stamp can be checked against a
    // lower and an upper bound.
    const auto before = juce::Time::currentTimeMillis();
    openEditorAndWait();
    const auto after = juce::Time::currentTimeMillis();

    EXPECT_EQ (documentRequests(), 1);
    EXPECT_TRUE (uc::isUpdateAvailable());
    EXPECT_EQ (uc::updateUrl(), server.root() + "wavecask/download");
    // Both layers were opened before the result came in. It belongs to the process, so a single
    // request serves both, and each picks it up on its next refresh.
    for (auto* layer : { layerA.get(), layerB.get() })
    {
        layer->refresh();
        EXPECT_TRUE (layer->isPillShown());
        EXPECT_EQ (layer->getPillBounds(), expectedPill);
    }

    // The cache holds the document with CR LF line ends; the stamp the request time.
    ASSERT_TRUE (cache().existsAsFile());
    EXPECT_EQ (cache().loadFileAsString(), body.replace ("\n", "\r\n"));
    const auto stamped = stamp().loadFileAsString().getLargeIntValue();
    EXPECT_GE (stamped, before);
    EXPECT_LE (stamped, after);
}

TEST_F (UpdateCheckTest, FollowsUpToFiveRedirects)
{
    struct Case { int redirects; bool shown; };
    for (const Case c : { Case { 1, true }, Case { 5, true }, Case { 6, false } })
    {
        restartProcess();
        cache().deleteFile();
        stamp().deleteFile();
        juce::String from = "/versions.json";
        for (int i = 0; i < c.redirects; ++i)
        {
            // The number of redirects is part of the path, so a chain cannot run into replies left
            // on the server by the row before. With 5 redirects the chain is /versions.json,
            // /hop5-0 and so on to /hop5-4, which serves the document.
            const juce::String to = "/hop" + juce::String (c.redirects) + "-" + juce::String (i);
            // The fields are status, body, redirect target and whether the server holds the
            // request open. substring (1) drops the slash that root() already ends with.
            server.setResponse (from, { 302, {}, server.root() + to.substring (1), false });
            from = to;
        }
        server.setJson (from, versionsDocument ("1.3.0", server.root()));

        openEditorAndWait();
        EXPECT_EQ (uc::isUpdateAvailable(), c.shown) << c.redirects << " redirects";
        EXPECT_EQ (cache().existsAsFile(), c.shown) << c.redirects << " redirects";
    }
}

// Takes versions all the way from the server to the pill, where UpdateVersionRule checks the rule
// alone.
class UpdateVersionNeverShown : public UpdateCheckTest, public testing::WithParamInterface<const char*>
{
};

TEST_P (UpdateVersionNeverShown, NoPill)
{
    server.setJson ("/versions.json", versionsDocument (GetParam(), server.root()));
    WavecaskProcessor processor;
    auto layer = openCornerLayer (processor);

    openEditorAndWait();
    layer->refresh();

    // Shows that the site was asked, so the missing pill is due to the version and not to a
    // skipped request.
    EXPECT_EQ (documentRequests(), 1);
    EXPECT_TRUE (cache().existsAsFile()); // a well-formed document is kept even when it names no update
    EXPECT_FALSE (uc::isUpdateAvailable());
    EXPECT_FALSE (layer->isPillShown());
    EXPECT_TRUE (layer->getPillBounds().isEmpty());
}

INSTANTIATE_TEST_SUITE_P (SameOlderOrMalformed, UpdateVersionNeverShown,
                          testing::Values ("1.2.0", "1.2", "1.2.0.0", "1.1.99", "0.9", "0.0.0", "0", "", "1.3.0b", "one.three", "1.3.0 ", "v2"));

// A failed request: how the site misbehaves.
enum class Failure { Status500, Status404, MalformedBody, ArrayBody, Unreachable, TimeOut };

class UpdateRequestFailure : public UpdateCheckTest, public testing::WithParamInterface<Failure>
{
};

// Whatever goes wrong, the old cache must stay byte for byte the same, its update must stay
// published, and the stamp must still be written, so that a failing site is not asked again by
// each new process.
TEST_P (UpdateRequestFailure, KeepsTheCacheAndWaitsADay)
{
    // Names 1.4.0 where the cache says 1.3.0, with another URL, so a reply accepted by mistake
    // shows in both the file and updateUrl. With status 500 and 404 the body is valid, which
    // leaves the status as the reason to refuse it.
    const auto newer = versionsDocument ("1.4.0", server.root() + "new");
    switch (GetParam())
    {
        case Failure::Status500:     server.setResponse ("/versions.json", { 500, newer, {}, false }); break;
        case Failure::Status404:     server.setResponse ("/versions.json", { 404, newer, {}, false }); break;
        case Failure::MalformedBody: server.setJson ("/versions.json", "{\"wavecask\": {\"version\": \"1.4.0\""); break;
        case Failure::ArrayBody:     server.setJson ("/versions.json", "[\"wavecask\", \"1.4.0\"]"); break;
        case Failure::Unreachable:   useRoot (unreachableRoot()); break;
        case Failure::TimeOut:       server.setResponse ("/versions.json", { 200, newer, {}, true }); break;
    }
    // Read after the switch, because Unreachable changes the root. The cached URL has to lie under
    // the root in use, or it would be replaced by that root.
    const auto rootInUse = uc::currentSettings().siteRoot;
    const auto oldCache = versionsDocument ("1.3.0", rootInUse + "old").replace ("\n", "\r\n");
    // The nullptr leaves line ends as they are; the text already has CR LF, so the file can be
    // compared with oldCache later.
    ASSERT_TRUE (cache().replaceWithText (oldCache, false, false, nullptr));

    const auto before = juce::Time::currentTimeMillis();
    openEditorAndWait();
    const int requests = documentRequests();
    // With Unreachable the request goes to the dead port, so this server counts none.
    EXPECT_EQ (requests, GetParam() == Failure::Unreachable ? 0 : 1);

    // Nothing was stored; what the old cache said still holds.
    EXPECT_EQ (cache().loadFileAsString(), oldCache);
    EXPECT_TRUE (uc::isUpdateAvailable());
    EXPECT_EQ (uc::updateUrl(), rootInUse + "old");
    EXPECT_GE (stamp().loadFileAsString().getLargeIntValue(), before);

    // The next process, with the site answering now, still waits a day.
    restartProcess();
    // Needed for Unreachable, which would otherwise still point at the dead port and make no
    // countable request here even without the day's wait.
    useRoot (server.root());
    server.setJson ("/versions.json", newer);
    openEditorAndWait();
    EXPECT_EQ (documentRequests(), requests);
    EXPECT_EQ (cache().loadFileAsString(), oldCache);
}

INSTANTIATE_TEST_SUITE_P (AllFailures, UpdateRequestFailure,
                          testing::Values (Failure::Status500, Failure::Status404, Failure::MalformedBody, Failure::ArrayBody,
                                           Failure::Unreachable, Failure::TimeOut));

TEST_F (UpdateCheckTest, StampDecidesWhetherADayHasPassed)
{
    constexpr juce::int64 hour = 3600000;
    struct Case { juce::int64 offsetMs; bool requests; const char* what; };
    // If only the elapsed time counted, a stamp 48 hours ahead would block requests for 72 hours,
    // so a future stamp is treated as expired. A zero stamp allows a request too.
    const Case cases[] {
        { -2 * hour, false, "two hours ago" },
        { -23 * hour, false, "23 hours ago" },
        { -25 * hour, true, "25 hours ago" },
        { 48 * hour, true, "from the future" },
        { 0, true, "zero stamp" },
    };
    server.setJson ("/versions.json", versionsDocument ("1.3.0", server.root()));
    // The server's count runs on through the table, so the expected number is a running total: 0,
    // 0, 1, 2, 3.
    int expectedRequests = 0;
    for (const auto& c : cases)
    {
        // Lifts the hour that the process itself waits, which leaves the stamp as the deciding
        // factor.
        restartProcess();
        const auto now = juce::Time::currentTimeMillis();
        // An offset of 0 means a stamp reading "0", not one written just now.
        stamp().replaceWithText (c.offsetMs == 0 ? juce::String ("0") : juce::String (now + c.offsetMs));
        openEditorAndWait();
        expectedRequests += c.requests ? 1 : 0;
        EXPECT_EQ (documentRequests(), expectedRequests) << c.what;
    }
}

TEST_F (UpdateCheckTest, SeveralEditorsWithinAnHourMakeOneRequest)
{
    server.setJson ("/versions.json", versionsDocument ("1.3.0", server.root()));
    for (int editor = 0; editor < 4; ++editor)
    {
        openEditorAndWait();
        // Even without the day stamp, the process itself waits an hour.
        stamp().deleteFile();
    }
    EXPECT_EQ (server.requestCount(), 1);
}

TEST_F (UpdateCheckTest, UrlOutsideTheSiteIsReplacedByTheRoot)
{
    server.setJson ("/versions.json", versionsDocument ("1.3.0", "https://harrowby.studio.evil.com/wavecask/"));
    WavecaskProcessor processor;
    auto layer = openCornerLayer (processor);

    openEditorAndWait();
    layer->refresh();
    ASSERT_TRUE (layer->isPillShown());
    EXPECT_EQ (uc::updateUrl(), server.root());

    // The event goes straight to the layer in its own coordinates. The opened page must be the
    // replacement root, so the foreign URL is not reached through a click either.
    layer->mouseUp (test::mouseEventAt (*layer, expectedPill.getCentre().toFloat()));
    ASSERT_EQ (openedPages().size(), 1);
    EXPECT_EQ (openedPages()[0], server.root());
}

TEST_F (UpdateCheckTest, CachedNewerVersionShowsThePillAtOnceWithoutANetwork)
{
    useRoot (unreachableRoot());
    const auto root = uc::currentSettings().siteRoot;
    ASSERT_TRUE (cache().replaceWithText (versionsDocument ("1.3.0", root + "cached")));
    WavecaskProcessor processor;

    // There is no wait here: the cache has to be read during the call itself, so that the pill is
    // there while the request to the dead port may still be running. TearDown waits for that
    // request.
    uc::checkForUpdates();
    auto layer = openCornerLayer (processor);
    EXPECT_TRUE (layer->isPillShown());
    EXPECT_EQ (layer->getPillBounds(), expectedPill);
    EXPECT_EQ (uc::updateUrl(), root + "cached");
}

TEST_F (UpdateCheckTest, ChangedCacheIsReadAgainUnchangedIsNot)
{
    ASSERT_TRUE (cache().replaceWithText (versionsDocument ("1.3.0", server.root())));
    useRoot (unreachableRoot());
    uc::checkForUpdates();
    EXPECT_TRUE (uc::isUpdateAvailable());

    // The same file again is not parsed again: what was published stays.
    uc::parseVersionsDocument ("{}");
    uc::checkForUpdates();
    EXPECT_FALSE (uc::isUpdateAvailable());

    // A rewritten file (new modification time) is.
    ASSERT_TRUE (cache().replaceWithText (versionsDocument ("1.5.0", server.root())));
    // Two writes in quick succession can carry the same time on a coarse file system, so the new
    // time is set 5 s ahead to be surely different.
    cache().setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5.0));
    uc::checkForUpdates();
    EXPECT_TRUE (uc::isUpdateAvailable());
}

TEST_F (UpdateCheckTest, AClickHidesThePillForThatProcessorForGood)
{
    server.setJson ("/versions.json", versionsDocument ("1.3.0", server.root() + "get"));
    WavecaskProcessor clicked, other;
    openEditorAndWait();

    auto layer = openCornerLayer (clicked);
    ASSERT_TRUE (layer->isPillShown());
    // A click beside the pill does nothing; one on it opens the page once.
    layer->mouseUp (test::mouseEventAt (*layer, { 1000.0f, 334.0f }));
    EXPECT_TRUE (openedPages().isEmpty());
    layer->mouseUp (test::mouseEventAt (*layer, expectedPill.getCentre().toFloat()));
    EXPECT_EQ (openedPages(), juce::StringArray (server.root() + "get"));
    EXPECT_TRUE (clicked.updateNoticeAcknowledged().load());
    EXPECT_FALSE (layer->isPillShown());
    EXPECT_TRUE (layer->getPillBounds().isEmpty());
    // The same spot again, now that the pill is gone: a hidden pill must not take clicks.
    layer->mouseUp (test::mouseEventAt (*layer, expectedPill.getCentre().toFloat()));
    EXPECT_EQ (openedPages().size(), 1);

    // Reopening that instance's editor, even after another check, does not bring it back.
    layer.reset();
    // Drops what the process knew, but the acknowledged flag lives in the processor and the
    // document in the cache, so the check below finds 1.3.0 again while the click is still
    // remembered.
    restartProcess();
    uc::checkForUpdates();
    uc::waitForFetch (fetchWaitMs);
    // Without a known update a hidden pill would prove nothing about the flag.
    ASSERT_TRUE (uc::isUpdateAvailable());
    EXPECT_FALSE (openCornerLayer (clicked)->isPillShown());
    EXPECT_TRUE (openCornerLayer (other)->isPillShown());
}

TEST (UpdatePollTimer, OneTimerSharedByAllProcessorsWhileAnyLives)
{
    // 0 means that no timer exists. The test therefore needs to start with no processor alive,
    // since each holds a share of the timer.
    ASSERT_EQ (uc::activePollTimerInterval(), 0);
    {
        auto first = std::make_unique<WavecaskProcessor>();
        EXPECT_EQ (uc::activePollTimerInterval(), 600000);
        const auto shareA = uc::acquirePollTimer();
        const auto shareB = uc::acquirePollTimer();
        EXPECT_EQ (shareA.get(), shareB.get());

        WavecaskProcessor second;
        // The second processor and both shares still hold the timer, so it keeps running at 600000
        // ms, ten minutes. They all go at the end of the block, and the timer with them.
        first.reset();
        EXPECT_EQ (uc::activePollTimerInterval(), 600000);
    }
    EXPECT_EQ (uc::activePollTimerInterval(), 0);

    // After the last share has gone, asking again must make a new running timer rather than hand
    // back an empty share.
    const auto fresh = uc::acquirePollTimer();
    EXPECT_NE (fresh, nullptr);
    EXPECT_EQ (uc::activePollTimerInterval(), 600000);
}

#if JUCE_LINUX
TEST_F (UpdateCheckTest, RequestRunsOnAThreadNamedHrbC)
{
    // Linux lists each thread of the process as a folder under /proc/self/task, whose comm file
    // holds the thread's name and a line break, hence the trim.
    const auto threadRuns = [] (const juce::String& name)
    {
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            if (task.getChildFile ("comm").loadFileAsString().trim() == name)
                return true;
        return false;
    };

    // The site holds the request open, so the thread is there to be seen.
    server.setResponse ("/versions.json", { 200, {}, {}, true });
    uc::checkForUpdates();
    bool seen = false;
    // At most 200 looks 5 ms apart, a little over a second and so within the 4 s timeout. The loop
    // also stops once the request has ended, since its thread could no longer be found.
    for (int attempt = 0; attempt < 200 && ! seen && uc::isFetching(); ++attempt)
    {
        seen = threadRuns ("hrb-c");
        juce::Thread::sleep (5);
    }
    EXPECT_TRUE (seen);
}
#endif

} // namespace wavecask
