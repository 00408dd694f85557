// The toolkit's pictures: a PNG image and the memory stream it reads from.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>

#include "gui_host_win32.h"
#include "ui_widgets.h"

namespace {

using namespace testing_support;

// A PNG image reads from a memory stream of its own: destroying the image lets it go.
IStream* StreamOf(const EUI::CUIImageEx& image) {
    return image.m_stream.get();
}

TEST(ResourceImage, DestroyedPngImageReleasesItsStream) {
    EUI::UIImageDesc desc;
    desc.kind = EUI::kImagePng;
    desc.resourceId = 233;
    std::unique_ptr<EUI::CUIImage> image = EUI::LoadUIImage(GetModuleHandleW(nullptr), 233, 0, desc);
    auto* png = dynamic_cast<EUI::CUIImageEx*>(image.get());
    ASSERT_NE(png, nullptr);
    ASSERT_TRUE(png->HasPicture());
    IStream* stream = StreamOf(*png);
    ASSERT_NE(stream, nullptr);
    stream->AddRef();
    image.reset();
    EXPECT_EQ(stream->Release(), 0u) << "the destroyed image still holds its stream";
}

}  // namespace
