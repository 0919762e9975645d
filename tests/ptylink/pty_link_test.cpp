/*
 * Checks a pseudo-terminal that shows up as a COMn link in the port folder. The tests open the
 * link as a program using the serial port would, and use the PtyLink object as the device on the
 * other end. The link lasts as long as that object.
 */
#include "ptylink/pty_link.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string portDir() { return std::getenv("TORLAX_PORT_DIR"); }

TEST(PtyLink, LinksTheSlaveAsComNAndCarriesBytesBothWays) {
    std::string link;
    {
        ptylink::PtyLink pty(portDir(), 7);
        ASSERT_TRUE(pty.ok()) << pty.error();
        link = portDir() + "/COM7";
        EXPECT_EQ(pty.linkPath(), link);
        ASSERT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link).string(), pty.slavePath());

        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
        int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        termios tio{};
        ASSERT_EQ(tcgetattr(fd, &tio), 0);
        // Without raw mode the terminal may echo, wait for whole lines and translate line ends;
        // the request ends in 0D 0A to catch that.
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);

        const std::uint8_t request[] = {0x01, 0x04, 0x00, 0x00, 0x00, 0x02, 0x71, 0xCB, 0x00, 0x0D, 0x0A};
        ASSERT_EQ(::write(fd, request, sizeof request), static_cast<ssize_t>(sizeof request));
        auto got = pty.read(2000ms);
        EXPECT_EQ(got, std::vector<std::uint8_t>(request, request + sizeof request))
            << "raw: no byte changed";

        // The length is given because the fourth byte is zero; a plain C string would stop after
        // three bytes.
        ASSERT_TRUE(pty.write(std::string("\x01\x04\x04\x00\xEB\x02\x58", 7)));
        std::uint8_t answer[16] = {};
        ssize_t n = 0;
        // A read may return part of the answer, so the pieces are collected until all seven bytes
        // are there.
        for (int i = 0; i < 100 && n < 7; ++i) {
            ssize_t r = ::read(fd, answer + n, sizeof answer - static_cast<std::size_t>(n));
            if (r > 0) n += r;
        }
        ASSERT_EQ(n, 7);
        EXPECT_EQ(answer[4], 0xEB);
        ::close(fd);
        // The station closing its side leaves the link usable for the next open.
        int again = ::open(link.c_str(), O_RDWR | O_NOCTTY);
        EXPECT_GE(again, 0);
        if (again >= 0) ::close(again);
    }
    // symlink_status looks at the link itself. Following it would report a dangling link as gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "link removed with the pty";
}

TEST(PtyLink, ReadTimesOutEmptyAndDrainDiscards) {
    ptylink::PtyLink pty(portDir(), 8);
    ASSERT_TRUE(pty.ok());
    EXPECT_TRUE(pty.read(50ms).empty());
    int fd = ::open(pty.linkPath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "junk", 4), 4);
    // Lets the bytes reach the other end first, so that drain() has something to discard.
    usleep(50000);
    pty.drain();
    EXPECT_TRUE(pty.read(50ms).empty());
    ::close(fd);
}

TEST(PtyLink, ReportsAnUnusableDirectory) {
    // Folders cannot be created under /proc, so this fails whatever rights the test has.
    ptylink::PtyLink pty("/proc/no-such-dir", 3);
    EXPECT_FALSE(pty.ok());
    EXPECT_FALSE(pty.error().empty());
}

}  // namespace
