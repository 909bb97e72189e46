// qzimage on a 200 x 200 metafile whose font asks for glyphs of 32768 pixels:
// with --max-memory 16M it draws the picture, and its peak memory stays
// within 16 MiB of the same picture's with an ordinary font.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/wmf_writer.h"

namespace {

struct QzimageRun {
    int status = -1;
    long peakKb = 0;
};

QzimageRun Qzimage(const std::string& input) {
    const std::string output = input + ".pam";
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        execl(QZIMAGE, QZIMAGE, "--max-memory", "16M", input.c_str(), output.c_str(), nullptr);
        _exit(127);
    }
    QzimageRun run;
    rusage usage{};
    int status = 0;
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.peakKb = usage.ru_maxrss;
    }
    return run;
}

std::string Write(const std::string& name, const qz::test::WmfBytes& bytes) {
    const std::string path = std::string(QZ_WORK_DIR) + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
}

TEST(QzimageMemory, AHugeFontStaysWithinTheDecodeMemory) {
    using qz::test::WmfWriter;
    const std::string text = "HHHHHHHH";
    const QzimageRun ordinary = Qzimage(
        Write("font-12.wmf", WmfWriter(200, 200).Font(-12, 450).Text(10, 150, text).Bytes()));
    const QzimageRun huge = Qzimage(
        Write("font-32768.wmf", WmfWriter(200, 200).Font(-32768, 450).Text(10, 150, text).Bytes()));
    ASSERT_EQ(ordinary.status, 0);
    ASSERT_EQ(huge.status, 0);
    EXPECT_LE(huge.peakKb - ordinary.peakKb, 16 * 1024)
        << huge.peakKb << " KiB against " << ordinary.peakKb << " KiB";
}

}  // namespace
