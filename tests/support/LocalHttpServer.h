/*
 * Serves canned HTTP responses to tests from one background thread. The test thread fills a table
 * of responses by path and reads the request counters, while the server thread accepts a
 * connection, reads the request head, looks up the path and then answers or holds the connection.
 * One lock guards the table and the counters that both sides share. Responses should be set before
 * the request that needs them, as an unknown path gets a 404.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace wavecask::test
{

// A tiny HTTP/1.1 server on 127.0.0.1 (a port the system picks) for tests of code that
// fetches from the web. It answers one connection at a time with the response set for
// the request's path (404 for others), counts the requests, and can answer with any
// status, redirect, or hold a connection open without answering.
class LocalHttpServer : private juce::Thread
{
public:
    struct Response
    {
        int status = 200;
        juce::String body;
        juce::String location; // sent as Location: for redirects
        // Takes precedence over the other fields: nothing at all is sent.
        bool neverAnswer = false;
    };

    LocalHttpServer() : juce::Thread ("test-http")
    {
        // Port 0 lets the system choose a free one. If binding fails the thread is never started,
        // so a test should check isListening() before it uses port() or root().
        if (listener.createListener (0, "127.0.0.1"))
            startThread();
    }

    // The thread uses the listener, the lock and the maps, so it has to end before those members
    // are destroyed. Five seconds covers the longest single wait, the 1000 ms in readRequestHead.
    ~LocalHttpServer() override { stopThread (5000); }

    bool isListening() const { return listener.isConnected(); }
    int port() const { return listener.getBoundPort(); }
    // Ends in a slash, whereas the keys for setResponse begin with one: root() + "a.json" is
    // requested as "/a.json".
    juce::String root() const { return "http://127.0.0.1:" + juce::String (port()) + "/"; }

    void setResponse (const juce::String& path, Response response)
    {
        const juce::ScopedLock sl (lock);
        responses[path] = std::move (response);
    }

    void setJson (const juce::String& path, const juce::String& body) { setResponse (path, { 200, body, {}, false }); }

    // Counts requests to every path, including those answered with 404.
    int requestCount() const
    {
        const juce::ScopedLock sl (lock);
        return totalRequests;
    }

    int requestCount (const juce::String& path) const
    {
        const juce::ScopedLock sl (lock);
        const auto it = requestsByPath.find (path);
        return it == requestsByPath.end() ? 0 : it->second;
    }

private:
    static constexpr int pollMs = 20;
    static constexpr int maxHeaderBytes = 8192;

    void run() override
    {
        while (! threadShouldExit())
        {
            // Waits in short slices so that a stop request is seen within about 20 ms;
            // waitForNextConnection alone would block until a client came.
            if (listener.waitUntilReady (true, pollMs) != 1)
                continue;
            if (std::unique_ptr<juce::StreamingSocket> client { listener.waitForNextConnection() })
                serve (*client);
        }
    }

    void serve (juce::StreamingSocket& client)
    {
        const auto request = readRequestHead (client);
        // Takes the second word of the request line: "GET /a.json?x=1 HTTP/1.1" gives
        // "/a.json?x=1". The query stays part of the key. A connection that sends no path is
        // dropped uncounted.
        const auto path = request.upToFirstOccurrenceOf ("\r\n", false, false).fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);
        if (path.isEmpty())
            return;

        Response response { 404, "not found", {}, false };
        {
            // The response is copied out and the lock released before any socket work, so a slow
            // or held client never blocks setResponse or requestCount.
            const juce::ScopedLock sl (lock);
            ++totalRequests;
            ++requestsByPath[path];
            if (const auto it = responses.find (path); it != responses.end())
                response = it->second;
        }

        if (response.neverAnswer)
            holdUntilClosed (client);
        else
            answer (client, response);
    }

    juce::String readRequestHead (juce::StreamingSocket& client)
    {
        juce::MemoryBlock head;
        char buffer[512];
        while (! threadShouldExit() && head.getSize() < maxHeaderBytes)
        {
            // A client silent for a second ends the read, and whatever has arrived is returned.
            if (client.waitUntilReady (true, 1000) != 1)
                break;
            const int n = client.read (buffer, sizeof (buffer), false);
            if (n <= 0)
                break;
            head.append (buffer, static_cast<size_t> (n));
            // The blank line that ends the head may be split between two reads, so the whole text
            // so far is searched, not just the new chunk.
            if (head.toString().contains ("\r\n\r\n"))
                break;
        }
        return head.toString();
    }

    // The client gives up after its own time-out; the server only waits for that.
    void holdUntilClosed (juce::StreamingSocket& client)
    {
        char buffer[64];
        // Incoming bytes are discarded; a read of zero or less means the client has closed. No
        // other connection is served meanwhile.
        while (! threadShouldExit())
            if (client.waitUntilReady (true, pollMs) == 1 && client.read (buffer, sizeof (buffer), false) <= 0)
                return;
    }

    static void answer (juce::StreamingSocket& client, const Response& response)
    {
        // Content-Length counts bytes, not characters, so the length is taken from the UTF-8 form:
        // "é" counts as 2.
        const auto body = response.body.toStdString();
        juce::String head;
        head << "HTTP/1.1 " << response.status << " " << reason (response.status) << "\r\n"
             << "Content-Type: application/json\r\n"
             << "Content-Length: " << static_cast<int> (body.size()) << "\r\n"
             << "Connection: close\r\n";
        if (response.location.isNotEmpty())
            head << "Location: " << response.location << "\r\n";
        head << "\r\n";
        const auto text = head.toStdString() + body;
        client.write (text.data(), static_cast<int> (text.size()));
    }

    static const char* reason (int status)
    {
        switch (status)
        {
            case 200: return "OK";
            case 301: return "Moved Permanently";
            case 302: return "Found";
            case 404: return "Not Found";
            case 500: return "Internal Server Error";
            case 503: return "Service Unavailable";
            default: return "Status";
        }
    }

    juce::StreamingSocket listener;
    juce::CriticalSection lock;
    std::map<juce::String, Response> responses;
    std::map<juce::String, int> requestsByPath;
    int totalRequests = 0;
};

} // namespace wavecask::test
