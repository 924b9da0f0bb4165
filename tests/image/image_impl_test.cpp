#include "image/image_impl.h"

#include <gtest/gtest.h>

#include "image/dib.h"

TEST(ImageImplSmoke, CreateThenPixels)
{
    CImageImpl image;
    image.Create(33, 2, 1, -1);
    ASSERT_EQ(image.HasStore(), 1);
    EXPECT_EQ(image.GetLineBytes(), 8);
    EXPECT_EQ(image.SetIndex(9, 1, 1), 1);
    EXPECT_EQ(image.GetIndex(9, 1), 1);
    EXPECT_EQ(image.GetBits()[8 + 1], 0x40);
}
