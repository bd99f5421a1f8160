// tools/contact-sheet.sh --in: the sheet command prints a photograph under
// every look; each tile is that look's render of the photograph fitted to
// the tile.
#include "KalvAlphaConvert.h"
#include "KalvContactSheet.h"
#include "KalvFrameRenderer.h"
#include "KalvFrameResize.h"
#include "KalvPng.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the script as a child process and checks that the sheet's size fits every look. It then
// renders two looks here and compares their tiles with the sheet.
TEST(ContactSheetPhoto, EachTileIsTheLooksRenderOfTheFittedPhotograph) {
    // mkdtemp rewrites the XXXXXX in place, so pattern then holds the directory's real path, which
    // is used for the output and for removal.
    char pattern[] = "/tmp/kalv_sheet_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string out = std::string(pattern) + "/sheet.png";
    const std::string photoPath = std::string(KALV_PRESET_FIXTURES) + "/coffee-240x160.png";
    // The script finds the command in this build tree, wherever it is.
    const std::string command = std::string("KALV_BUILD_DIR='") + KALV_BUILD_TREE + "' bash '" + KALV_CONTACT_SHEET_SCRIPT + "' '" + out + "' -q --in '" +
                                photoPath + "' --size 48x32 --columns 8";
    // std::system returns 0 only when the shell ran and the script exited with 0.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    KalvPngImage png;
    std::string error;
    ASSERT_TRUE(KalvReadPngFile(out, png, error)) << error;
    // Matches the command's --size 48x32 and --columns 8.
    const KalvSheetLayout layout{48, 32, 8};
    const std::vector<KalvSheetEntry> entries = KalvAllLooksSheetEntries();
    int w = 0, h = 0;
    KalvContactSheetSize(int(entries.size()), layout, w, h);
    ASSERT_EQ(png.width, uint32_t(w));
    ASSERT_EQ(png.height, uint32_t(h));

    // Two tiles rendered here the same way: the first preset and the last profile.
    KalvPngImage photoPng;
    ASSERT_TRUE(KalvReadPngFile(photoPath, photoPng, error)) << error;
    KalvFrame photo;
    KalvPngToPremultiplied(photoPng, photo);
    const KalvFrame fitted = KalvResizeToCover(photo, layout.tileWidth, layout.tileHeight);
    std::unique_ptr<KalvFrameRenderer> renderer = KalvFrameRenderer::Create(KalvRenderBackend::Cpu, error);
    ASSERT_TRUE(renderer) << error;
    // With a single entry, both indices name the same tile.
    for (size_t index : {size_t(0), entries.size() - 1}) {
        KalvParamValueStore store;
        ASSERT_TRUE(KalvApplyLook(entries[index].look, store, error)) << error;
        KalvFrame tile;
        ASSERT_TRUE(renderer->render(store, fitted, tile, nullptr, error)) << error;
        // Column is index % 8 and row is index / 8. Each tile row takes the tile height, the label
        // band and a gap. For example, index 9 gives x0 = gap + (48 + gap) and y0 = gap + (32 +
        // band + gap).
        const int x0 = kKalvSheetGap + int(index % 8) * (layout.tileWidth + kKalvSheetGap);
        const int y0 = kKalvSheetGap + int(index / 8) * (layout.tileHeight + kKalvSheetLabelBand + kKalvSheetGap);
        int differing = 0;
        for (int y = 0; y < layout.tileHeight; ++y) {
            for (int x = 0; x < layout.tileWidth; ++x) {
                const float* p = tile.pixel(x, y);
                for (int c = 0; c < 3; ++c) {
                    // Clamps to 0..1, scales to 255 and rounds half away from zero, so 0.5 gives
                    // 127.5, which rounds to 128. Only RGB is compared, and a difference of 1 is
                    // allowed.
                    const int expected = int(std::lround(std::fmin(std::fmax(p[c], 0.0f), 1.0f) * 255.0f));
                    // PNG samples are four per pixel, row-major, with png.width pixels per row.
                    const int got = png.samples[(size_t(y0 + y) * png.width + size_t(x0 + x)) * 4 + size_t(c)];
                    if (std::abs(got - expected) > 1) ++differing;
                }
            }
        }
        EXPECT_EQ(differing, 0) << entries[index].label;
    }
    std::remove(out.c_str());
    // rmdir succeeds only if the directory is empty, hence the remove first.
    rmdir(pattern);
}

TEST(ContactSheetPhoto, APhotographOverTheMemoryLimitIsRefusedAndNothingIsWritten) {
    // The process id in the path keeps concurrent runs apart. 2>&1 lets the pipe capture the
    // refusal message.
    const std::string out = "/tmp/kalv_sheet_refused_" + std::to_string(getpid()) + ".png";
    const std::string command = std::string("KALV_BUILD_DIR='") + KALV_BUILD_TREE + "' bash '" +
                                KALV_CONTACT_SHEET_SCRIPT + "' '" + out + "' -q --max-memory 100K --in '" +
                                KALV_PRESET_FIXTURES + "/camera-160.png' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (size_t got = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
    const int status = pclose(pipe);
    // The exit code must be exactly 1, not merely nonzero.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << output;
    EXPECT_NE(output.find("a frame of 160x160 needs 600 KiB of memory, more than the limit of 100 KiB (--max-memory)"),
              std::string::npos)
        << output;
    // access fails when the file does not exist, which shows that the refusal wrote nothing.
    EXPECT_NE(access(out.c_str(), F_OK), 0);
}

}  // namespace
