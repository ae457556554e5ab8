// An SMTP peer on 127.0.0.1 for the mailed-report tests, with scripted misbehaviour.
#pragma once
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "Base/rtl/Types.h"

// How the peer answers.
enum class Peer {
    Normal,            // a well-behaved server
    CloseAfterData,    // closes at once after the message's end, without a reply
    MultiLine,         // greeting and helo answered with "-" continuation lines, sent apart
    NeverMatches,      // answers every line with "500 no", then closes after a while
    Silent,            // accepts and says nothing
    LongLineFirst,     // a line longer than the reply buffer before the greeting
    NoLineEnds,        // endless text without a line feed, then closes
};

class SmtpPeer {
public:
    explicit SmtpPeer(Peer mode) : m_mode(mode) {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t len = sizeof a;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        EXPECT_EQ(listen(m_listen, 4), 0);
        m_thread = std::thread([this] { Run(); });
    }
    ~SmtpPeer() {
        m_quit = true;
        m_thread.join();
        close(m_listen);
    }
    u32 Port() const { return m_port; }
    std::string Server() const { return "127.0.0.1:" + std::to_string(m_port); }
    // Everything the client sent, and the lines the client sent before it had its reply.
    std::string Received() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_received;
    }
    u32 Connections() const { return m_connections; }
    u32 EarlyLines() const { return m_early; }
    std::string Message() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_message;
    }

private:
    void Send(int c, const std::string& s) { (void)!send(c, s.data(), s.size(), MSG_NOSIGNAL); }

    // Sends a reply after a pause, noting whether the client already sent a command line meanwhile.
    // Only whole lines count: the leading byte off the default port comes without waiting for the
    // greeting, and on a loaded machine it may arrive at any point of the pause.
    void SendLate(int c, const std::string& first, const std::string& rest) {
        Send(c, first);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        char buf[4096];
        const ssize_t n = recv(c, buf, sizeof buf, MSG_PEEK | MSG_DONTWAIT);
        const std::string waiting = m_pending + (n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string());
        if (waiting.find('\n') != std::string::npos) ++m_early;
        Send(c, rest);
    }

    bool ReadLine(int c, std::string* line) {
        for (;;) {
            size_t lf = m_pending.find('\n');
            if (lf != std::string::npos) {
                // The leading byte is not part of the first command.
                const size_t from = m_firstLine && m_pending[0] == '\x08' ? 1 : 0;
                m_firstLine = false;
                *line = m_pending.substr(from, lf + 1 - from);
                m_pending.erase(0, lf + 1);
                return true;
            }
            pollfd p{c, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) {
                if (m_quit) return false;
                continue;
            }
            char buf[4096];
            ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0) return false;
            std::lock_guard<std::mutex> g(m_lock);
            m_received.append(buf, static_cast<size_t>(n));
            m_pending.append(buf, static_cast<size_t>(n));
        }
    }

    void Serve(int c) {
        std::string line;
        switch (m_mode) {
        case Peer::Silent:
            while (ReadLine(c, &line)) {
            }
            return;
        case Peer::NeverMatches:
            Send(c, "500 no\r\n");
            for (int i = 0; i < 20 && !m_quit; ++i) {
                Send(c, "500 no\r\n220-almost\r\n");
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return;
        case Peer::NoLineEnds:
            for (int i = 0; i < 50 && !m_quit; ++i) Send(c, std::string(500, 'x') + "220 ");
            return;
        case Peer::LongLineFirst:
            Send(c, std::string(5000, 'x') + "\r\n220 hello\r\n");
            break;
        case Peer::MultiLine:
            SendLate(c, "220-first\r\n220-second\r\n", "220 last\r\n");
            break;
        default:
            Send(c, "220 hello\r\n");
        }
        bool data = false;
        while (ReadLine(c, &line)) {
            if (data) {
                if (line == ".\r\n") {
                    data = false;
                    if (m_mode == Peer::CloseAfterData) return;
                    Send(c, "250 queued\r\n");
                } else {
                    std::lock_guard<std::mutex> g(m_lock);
                    m_message += line;
                }
                continue;
            }
            if (line.rfind("helo", 0) == 0 && m_mode == Peer::MultiLine) {
                SendLate(c, "250-hi\r\n250-size\r\n", "250 ok\r\n");
            } else if (line.rfind("rcpt to:", 0) == 0) {
                SendLate(c, "", "250 ok\r\n");
            } else if (line == "data\r\n") {
                Send(c, "354 go ahead\r\n");
                data = true;
            } else if (line == "quit\r\n") {
                Send(c, "221 bye\r\n");
                return;
            } else {
                Send(c, "250 ok\r\n");
            }
        }
    }

    void Run() {
        while (!m_quit) {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            int c = accept(m_listen, nullptr, nullptr);
            if (c < 0) continue;
            ++m_connections;
            m_pending.clear();
            m_firstLine = true;
            Serve(c);
            close(c);
        }
    }

    Peer m_mode;
    int m_listen = -1;
    u32 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_quit{false};
    std::atomic<u32> m_connections{0};
    std::atomic<u32> m_early{0};
    std::mutex m_lock;
    std::string m_received;
    std::string m_pending;
    bool m_firstLine = true;
    std::string m_message;
};
