// The clipboard on a display: text set here is read by another program and the other way round;
// a text over the bound is refused without a failed check.
#include <atomic>
#include <string>
#include <thread>

#include "Os/OsClipboard.h"
#include "Os/tests/x11/X11TestDisplay.h"

namespace {

// Another program owning the clipboard with `bytes` of UTF-8 text, served from its own event loop.
struct ClipboardOwner {
    // A connection of its own makes this owner a separate client to the X server, although it
    // lives in the same process.
    X11Peer peer;
    Window w = 0;
    std::string text;
    explicit ClipboardOwner(std::string t) : text(std::move(t)) {
        w = XCreateSimpleWindow(peer.dpy, DefaultRootWindow(peer.dpy), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(peer.dpy, XInternAtom(peer.dpy, "CLIPBOARD", False), w, CurrentTime);
        // The server must have recorded the new owner before the code under test asks for the
        // clipboard over another connection.
        XSync(peer.dpy, False);
    }
    // Answers requests until `stop` holds.
    void Serve(const std::atomic<bool>& stop) {
        const Atom utf8 = XInternAtom(peer.dpy, "UTF8_STRING", False);
        while (!stop) {
            while (XPending(peer.dpy) > 0) {
                XEvent ev;
                XNextEvent(peer.dpy, &ev);
                // Other events, such as the loss of the selection, need no answer.
                if (ev.type != SelectionRequest) continue;
                XSelectionRequestEvent& r = ev.xselectionrequest;
                // The text is stored before the notification goes out, since the requestor reads
                // the property as soon as it is notified. It is sent as UTF-8 whatever target was
                // asked for.
                XChangeProperty(peer.dpy, r.requestor, r.property, utf8, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
                XEvent reply = {};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = r.requestor;
                reply.xselection.selection = r.selection;
                reply.xselection.target = r.target;
                // Naming the property reports success; None here would mean that the conversion
                // was refused.
                reply.xselection.property = r.property;
                XSendEvent(peer.dpy, r.requestor, False, 0, &reply);
                XFlush(peer.dpy);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

std::u16string Read() {
    Array<char16_t> text(16);
    // The bound passed is 4194304. The count includes the terminator, which the next line drops,
    // so an empty result still has to hold one element.
    OsClipboardGetText(4u << 20, &text);
    return std::u16string(text.Data(), text.Count() - 1);
}

TEST(OsClipboardX11Test, TextSetHereIsReadByAnotherProgram) {
    if (!X11Available()) GTEST_SKIP() << "no Xvfb";
    // The accented letter takes two bytes in UTF-8. The emoji is a surrogate pair in UTF-16 and
    // four bytes in UTF-8, so both conversions are exercised.
    ASSERT_TRUE(OsClipboardSetText(u"caf\u00e9 \U0001F600 text"));
    X11Peer peer;
    const Window w = XCreateSimpleWindow(peer.dpy, DefaultRootWindow(peer.dpy), 0, 0, 1, 1, 0, 0, 0);
    const Atom prop = XInternAtom(peer.dpy, "P", False);
    // Asks the owner to write the text into property "P" of this window. The wait below pumps
    // nothing, so the answer has to come without help from this thread.
    XConvertSelection(peer.dpy, XInternAtom(peer.dpy, "CLIPBOARD", False), XInternAtom(peer.dpy, "UTF8_STRING", False),
                      prop, w, CurrentTime);
    XSync(peer.dpy, False);
    std::string got;
    ASSERT_TRUE(X11WaitFor(
        [&] {
            XEvent ev;
            // Does not block when nothing has arrived, which lets the wait keep its time limit.
            if (!XCheckTypedWindowEvent(peer.dpy, w, SelectionNotify, &ev)) return false;
            got = peer.Property(w, "P");
            return true;
        },
        [] {}));
    EXPECT_EQ(got, "caf\xc3\xa9 \xf0\x9f\x98\x80 text");
    // And this process reads its own text back.
    EXPECT_EQ(Read(), u"caf\u00e9 \U0001F600 text");
}

TEST(OsClipboardX11Test, TextOfAnotherProgramIsReadAndOverTheBoundRefused) {
    if (!X11Available()) GTEST_SKIP() << "no Xvfb";
    struct Case {
        std::string text;
        std::u16string expected;
    };
    const Case cases[] = {
        {"plain", u"plain"},
        {std::string("cut\0here", 8), u"cut"},                 // an embedded terminator ends the text
        {"bad \xff byte", u"bad \uFFFD byte"},                  // malformed UTF-8 is replaced
        {std::string(PLAT_CLIPBOARD_MAX_BYTES + 16, 'x'), u""},  // over the bound: nothing
    };
    for (const Case& c : cases) {
        // The owner takes the clipboard in its constructor, before the server thread starts and
        // before Read asks. It must outlive that thread, hence the stop and join at the end of the
        // loop body.
        ClipboardOwner owner(c.text);
        std::atomic<bool> stop{false};
        std::thread server([&] { owner.Serve(stop); });
        EXPECT_EQ(Read(), c.expected) << c.text.substr(0, 16);
        stop = true;
        server.join();
    }
}

TEST(OsClipboardX11Test, OwnerThatNeverAnswersGivesNothingAfterTheWait) {
    if (!X11Available()) GTEST_SKIP() << "no Xvfb";
    // Serve is not called, so the request stays unanswered and Read has to give up by itself.
    ClipboardOwner silent("never served");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Read(), u"");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
