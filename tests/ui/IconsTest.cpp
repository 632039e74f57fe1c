#include "ui/Icons.h"

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QSvgRenderer>
#include <functional>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

using IconFn = std::function<QIcon()>;

std::vector<std::pair<const char*, IconFn>> allIcons() {
    return {
        {"addTopic", icons::addTopic},
        {"addSubtopic", icons::addSubtopic},
        {"deleteTopic", icons::deleteTopic},
        {"renameTopic", icons::renameTopic},
        {"moveUp", icons::moveUp},
        {"moveDown", icons::moveDown},
        {"rebuildTree", icons::rebuildTree},
        {"topicPicture(closed)", [] { return icons::topicPicture(false); }},
        {"topicPicture(open)", [] { return icons::topicPicture(true); }},
        {"newDocument", icons::newDocument},
        {"saveDocument", icons::saveDocument},
        {"deleteDocument", icons::deleteDocument},
        {"undo", icons::undo},
        {"cut", icons::cut},
        {"copy", icons::copy},
        {"paste", icons::paste},
        {"bold", icons::bold},
        {"italic", icons::italic},
        {"underline", icons::underline},
        {"strikeout", icons::strikeout},
        {"cascade", icons::cascade},
        {"tileHorizontal", icons::tileHorizontal},
        {"tileVertical", icons::tileVertical},
        {"attach", icons::attach},
        {"picture", icons::picture},
        {"highlight", icons::highlight},
        {"search", icons::search},
        {"largeWindow", icons::largeWindow},
        {"smallWindow", icons::smallWindow},
    };
}

int inkedPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) ++n;
    return n;
}

QStringList svgNames(const QString& dir) {
    return QDir(dir).entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name);
}

} // namespace

// Every icon renders at the sizes the tool bars and the tree use, with
// something visible in it: a missing, misnamed or broken file shows as an
// empty picture.
TEST(Icons, EveryIconRendersAtToolBarAndTreeSizes) {
    for (const auto& [name, make] : allIcons()) {
        SCOPED_TRACE(name);
        const QIcon icon = make();
        ASSERT_FALSE(icon.isNull());
        for (int size : {16, 20, 22, 32}) {
            const QImage image = icon.pixmap(size, size).toImage();
            ASSERT_FALSE(image.isNull()) << size;
            EXPECT_EQ(image.size(), QSize(size, size));
            // At least a tenth of the square carries ink, and not all of it.
            const int inked = inkedPixels(image);
            EXPECT_GT(inked, size * size / 10) << size;
            EXPECT_LT(inked, size * size) << size;
        }
    }
}

// Two buttons with the same picture (a copied line pointing at the wrong file)
// cannot be told apart.
TEST(Icons, NoTwoIconsLookAlike) {
    const auto list = allIcons();
    std::vector<QImage> images;
    for (const auto& entry : list)
        images.push_back(entry.second().pixmap(24, 24).toImage());
    for (size_t i = 0; i < list.size(); ++i)
        for (size_t j = i + 1; j < list.size(); ++j)
            EXPECT_NE(images[i], images[j]) << list[i].first << " and " << list[j].first;
}

// The resource file lists exactly the SVG files in the source folder, and each
// of them is a well-formed picture.
TEST(Icons, ResourceListsEverySvgFileAndEachParses) {
    icons::addTopic(); // loads the resources
    const QStringList inSource = svgNames(QStringLiteral(SCRIVARA_ICON_DIR));
    const QStringList inResource = svgNames(QStringLiteral(":/icons"));
    ASSERT_FALSE(inSource.isEmpty());
    EXPECT_EQ(inResource, inSource);
    for (const QString& name : inResource) {
        SCOPED_TRACE(name.toStdString());
        QSvgRenderer renderer(QStringLiteral(":/icons/") + name);
        EXPECT_TRUE(renderer.isValid());
        const QRectF box = renderer.viewBoxF();
        EXPECT_TRUE(box == QRectF(0, 0, 24, 24) || box == QRectF(0, 0, 16, 16));
    }
}
