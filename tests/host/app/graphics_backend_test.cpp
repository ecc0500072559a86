/*
 * Tests whether prefersSoftwareRenderer chooses software rendering for a temporary folder given as
 * the directory to inspect. Every case writes a card0 file and may also write renderD128 and set
 * LIBGL_ALWAYS_SOFTWARE. TearDown clears that variable so one case's setting never carries into
 * the next.
 */
#include "graphicsbackend.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct BackendCase {
    const char *name;
    bool renderNode;
    const char *forceSoftware;
    bool expectSoftware;
};

class GraphicsBackend : public ::testing::TestWithParam<BackendCase> {
  protected:
    void TearDown() override { qunsetenv("LIBGL_ALWAYS_SOFTWARE"); }
};

TEST_P(GraphicsBackend, SoftwareOnlyWithoutAUsableRenderNode)
{
    const BackendCase &c = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    if (c.renderNode) {
        QFile node(folder.filePath(QStringLiteral("renderD128")));
        ASSERT_TRUE(node.open(QIODevice::WriteOnly));
    }
    // A card node alone cannot render off-screen, so it does not count.
    QFile card(folder.filePath(QStringLiteral("card0")));
    ASSERT_TRUE(card.open(QIODevice::WriteOnly));
    // A null forceSoftware leaves the variable unset. The cases show that "1" forces software even
    // with a render node present, while "0" does not.
    if (c.forceSoftware)
        qputenv("LIBGL_ALWAYS_SOFTWARE", c.forceSoftware);
    EXPECT_EQ(prefersSoftwareRenderer(folder.path().toLocal8Bit().constData()), c.expectSoftware);
}

INSTANTIATE_TEST_SUITE_P(Cases, GraphicsBackend,
    ::testing::Values(BackendCase { "no_render_node", false, nullptr, true },
                      BackendCase { "render_node", true, nullptr, false },
                      BackendCase { "render_node_but_mesa_forced_to_software", true, "1", true },
                      BackendCase { "render_node_and_mesa_not_forced", true, "0", false }),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
