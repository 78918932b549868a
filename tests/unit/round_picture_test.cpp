/*
 * Checks that SharedPictures holds one decoded image per path, hands the same pixels to each
 * caller, and drops the entry once get calls have been matched by as many release calls.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include "common/widgets/round_picture.h"

namespace tidelo {
namespace {

TEST(SharedPictures, ItemsShowingOnePictureShareItsPixelsUntilTheLastLetsGo) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mascot.png"));
    QImage picture(64, 64, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(path));

    QImage first = SharedPictures::get(path);
    QImage second = SharedPictures::get(path);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.constBits(), second.constBits());  // one decoded copy
    EXPECT_EQ(SharedPictures::size(), 1);

    // Emptying the local QImage does not tell the cache that an item is gone; release(path) does.
    // Two gets were made, so the first release leaves size() at 1.
    first = QImage();
    SharedPictures::release(path);
    EXPECT_EQ(SharedPictures::size(), 1);  // the second item still shows it
    EXPECT_EQ(second.pixelColor(10, 10), QColor(Qt::red));

    second = QImage();
    SharedPictures::release(path);
    EXPECT_EQ(SharedPictures::size(), 0);

    // A picture that cannot be read is not kept.
    EXPECT_TRUE(SharedPictures::get(dir.filePath(QStringLiteral("missing.png"))).isNull());
    EXPECT_EQ(SharedPictures::size(), 0);
}

}  // namespace
}  // namespace tidelo
