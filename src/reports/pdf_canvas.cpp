/*
 * Wraps one libharu document, from loading its fonts to handing the finished bytes to the caller.
 * Fonts come first, then a page, then drawing, which goes to the page added last; save ends the
 * work. Text arrives as UTF-8, is converted to GBK and, for mixed text, split into runs by byte
 * value so that each gets its own font. The first error sticks: from then on the loading, drawing
 * and saving methods return without doing anything, so callers may check failed() once after
 * several calls.
 */
#include "pdf_canvas.h"

#include "platform/gbk.h"

#include <algorithm>
#include <cstdio>

namespace reports {

namespace {

// Control points of a quarter circle drawn as one Bézier curve.
constexpr float kArc = 0.5523f;

bool endsWithTtc(const std::string& path) {
    if (path.size() < 4) return false;
    std::string tail = path.substr(path.size() - 4);
    // Setting bit 0x20 lower-cases ASCII letters, so ".TTC" matches too; the dot (0x2E) already
    // has that bit and stays as it is.
    for (char& c : tail) c = static_cast<char>(c | 0x20);
    return tail == ".ttc";
}

}  // namespace

PdfCanvas::PdfCanvas() : doc_(HPDF_New(&PdfCanvas::onError, this)) {}

PdfCanvas::~PdfCanvas() {
    // Frees the pages, fonts and pictures with the document, so the handles this class gives out
    // are valid only while the canvas lives.
    if (doc_) HPDF_Free(doc_);
}

void PdfCanvas::onError(HPDF_STATUS error, HPDF_STATUS detail, void* self) {
    auto* c = static_cast<PdfCanvas*>(self);
    // Later errors often follow from the first, so only the first one's numbers are kept.
    if (c->failed_) return;
    c->failed_ = true;
    c->error_ = error;
    c->detail_ = detail;
}

void PdfCanvas::fail(std::string what) {
    if (failed_) return;
    failed_ = true;
    what_ = std::move(what);
}

std::string PdfCanvas::errorText() const {
    // A text given to fail() comes first, because in that case the library's numbers are still 0.
    if (!what_.empty()) return what_;
    char buf[96];
    std::snprintf(buf, sizeof buf, "ERROR: error_no=%04lX, detail_no=%lu", error_, detail_);
    return doc_ ? buf : "ERROR: no PDF document";
}

bool PdfCanvas::loadFonts(const std::string& path) {
    if (failed()) return false;
    HPDF_UseJPEncodings(doc_);
    // The encodings must be registered before HPDF_GetFont below can find "GBK-EUC-H" by name.
    HPDF_UseCNSEncodings(doc_);
    HPDF_UseCNSFonts(doc_);
    HPDF_SetCompressionMode(doc_, HPDF_COMP_ALL);
    // Embedded, so that the report reads the same where the font is missing.
    const char* name = endsWithTtc(path) ? HPDF_LoadTTFontFromFile2(doc_, path.c_str(), 0, HPDF_TRUE)
                                         : HPDF_LoadTTFontFromFile(doc_, path.c_str(), HPDF_TRUE);
    if (name) chinese_ = HPDF_GetFont(doc_, name, "GBK-EUC-H");
    latin_ = HPDF_GetFont(doc_, "Helvetica", nullptr);
    return !failed() && chinese_ && latin_;
}

HPDF_Image PdfCanvas::loadJpegFile(const std::string& path) {
    if (failed()) return nullptr;
    HPDF_Image image = HPDF_LoadJpegImageFromFile(doc_, path.c_str());
    if (!image) fail("ERROR: " + path + " is not a JPEG picture");
    return image;
}

HPDF_Image PdfCanvas::loadJpeg(const std::vector<unsigned char>& bytes) {
    // No bytes means that there is no picture, which is not a failure: the caller gets null and
    // the document goes on.
    if (failed() || bytes.empty()) return nullptr;
    HPDF_Image image = HPDF_LoadJpegImageFromMem(doc_, bytes.data(), static_cast<HPDF_UINT>(bytes.size()));
    if (!image) fail("ERROR: the chart picture is not a JPEG picture");
    return image;
}

HPDF_Page PdfCanvas::addPage(float width, float height) {
    // Clearing page_ makes the drawing methods return early instead of drawing on the page before.
    if (failed()) return page_ = nullptr;
    page_ = HPDF_AddPage(doc_);
    if (page_) {
        HPDF_Page_SetWidth(page_, width);
        HPDF_Page_SetHeight(page_, height);
    }
    return page_;
}

bool PdfCanvas::save(const std::function<bool(std::string_view)>& sink) {
    if (failed()) return false;
    // Into the library's memory stream, then out through the caller, so the
    // file is written (and checked) by the caller's own file.
    if (HPDF_SaveToStream(doc_) != HPDF_OK || failed()) return false;
    HPDF_ResetStream(doc_);
    // Exactly the stream's size: reading past its end is an error to the
    // library's handler.
    HPDF_UINT32 left = HPDF_GetStreamSize(doc_);
    // The document goes out in pieces of at most 65536 bytes: 150000 bytes reach the sink as
    // 65536, 65536 and 18928.
    std::vector<unsigned char> chunk(1 << 16);
    while (left > 0 && !failed()) {
        HPDF_UINT32 size = std::min<HPDF_UINT32>(left, static_cast<HPDF_UINT32>(chunk.size()));
        // `size` goes in as the bytes wanted and comes back as the bytes read. A read of 0 counts
        // as a failure, since `left` would never shrink and the loop would not end.
        if (HPDF_ReadFromStream(doc_, chunk.data(), &size) != HPDF_OK || size == 0) return false;
        if (!sink(std::string_view(reinterpret_cast<const char*>(chunk.data()), size))) return false;
        left -= size;
    }
    return !failed();
}

// Splits GBK text into runs of one font and measures them, draws them or both. Drawing must happen
// inside a text object whose position is set, as mixed() does; each shown run moves that position
// on, so the next one follows it directly.
void PdfCanvas::runs(std::string_view gbk, float size, bool draw, float* width) const {
    std::size_t i = 0;
    while (i < gbk.size()) {
        // The first byte of a two-byte GBK character is 0x80 or above, but its second may be an
        // ASCII value, so wide runs advance by two and never test the second byte. "温度A" is five
        // bytes: a wide run of four and a Latin run of one.
        const bool wide = static_cast<unsigned char>(gbk[i]) >= 0x80;
        std::size_t j = i;
        while (j < gbk.size() && (static_cast<unsigned char>(gbk[j]) >= 0x80) == wide) j += wide ? 2 : 1;
        if (j > gbk.size()) j = gbk.size();  // a cut-off last character
        std::string run(gbk.substr(i, j - i));
        HPDF_Font font = wide ? chinese_ : latin_;
        if (width) {
            // Font widths are in thousandths of the font size: a run of 2000 units at size 12 is
            // 24 points wide.
            HPDF_TextWidth tw = HPDF_Font_TextWidth(font, reinterpret_cast<const HPDF_BYTE*>(run.data()),
                                                    static_cast<HPDF_UINT>(run.size()));
            *width += static_cast<float>(tw.width) * size / 1000.0f;
        }
        if (draw) {
            HPDF_Page_SetFontAndSize(page_, font, size);
            HPDF_Page_ShowText(page_, run.c_str());
        }
        i = j;
    }
}

void PdfCanvas::chinese(float x, float y, float size, std::string_view utf8) {
    if (failed() || !page_) return;
    std::string gbk = platform::toGbk(utf8);
    HPDF_Page_BeginText(page_);
    HPDF_Page_SetFontAndSize(page_, chinese_, size);
    HPDF_Page_TextOut(page_, x, y, gbk.c_str());
    HPDF_Page_EndText(page_);
}

void PdfCanvas::latin(float x, float y, float size, std::string_view ascii) {
    if (failed() || !page_) return;
    std::string text(ascii);
    HPDF_Page_BeginText(page_);
    HPDF_Page_SetFontAndSize(page_, latin_, size);
    HPDF_Page_TextOut(page_, x, y, text.c_str());
    HPDF_Page_EndText(page_);
}

void PdfCanvas::mixed(float x, float y, float size, std::string_view utf8) {
    if (failed() || !page_ || utf8.empty()) return;
    std::string gbk = platform::toGbk(utf8);
    HPDF_Page_BeginText(page_);
    HPDF_Page_MoveTextPos(page_, x, y);
    runs(gbk, size, true, nullptr);
    HPDF_Page_EndText(page_);
}

float PdfCanvas::mixedWidth(float size, std::string_view utf8) const {
    if (failed()) return 0;
    float w = 0;
    runs(platform::toGbk(utf8), size, false, &w);
    return w;
}

float PdfCanvas::chineseWidth(float size, std::string_view utf8) const {
    if (failed()) return 0;
    std::string gbk = platform::toGbk(utf8);
    HPDF_TextWidth tw = HPDF_Font_TextWidth(chinese_, reinterpret_cast<const HPDF_BYTE*>(gbk.data()),
                                            static_cast<HPDF_UINT>(gbk.size()));
    return static_cast<float>(tw.width) * size / 1000.0f;
}

void PdfCanvas::centred(float x, float width, float y, float size, std::string_view utf8) {
    // Half of the spare width goes to the left: a text 41 wide in a box at 50 with width 541
    // starts at 300. Text wider than the box sticks out evenly on both sides.
    mixed(x + (width - mixedWidth(size, utf8)) / 2, y, size, utf8);
}

// Opens a text object that endLatinRun must close on the same page. Only latinCentred belongs in
// between, since libharu refuses lines, bands and pictures inside a text object, and so does a
// second BeginText.
void PdfCanvas::beginLatinRun(float size) {
    if (failed() || !page_) return;
    HPDF_Page_BeginText(page_);
    HPDF_Page_SetFontAndSize(page_, latin_, size);
}

void PdfCanvas::latinCentred(float x, float width, float y, std::string_view ascii) {
    if (failed() || !page_) return;
    std::string text(ascii);
    // Measures with the font and size that beginLatinRun set on the page, so it needs that call
    // first.
    const float w = HPDF_Page_TextWidth(page_, text.c_str());
    HPDF_Page_TextOut(page_, x + (width - w) / 2, y, text.c_str());
}

void PdfCanvas::endLatinRun() {
    if (failed() || !page_) return;
    HPDF_Page_EndText(page_);
}

void PdfCanvas::line(float x0, float y0, float x1, float y1, float width, float gray) {
    if (failed() || !page_) return;
    HPDF_Page_SetGrayStroke(page_, gray);
    HPDF_Page_SetLineWidth(page_, width);
    HPDF_Page_MoveTo(page_, x0, y0);
    HPDF_Page_LineTo(page_, x1, y1);
    HPDF_Page_Stroke(page_);
    // The stroke colour stays with the page; without going back to black, a later roundedFrame,
    // which sets only the line width, would come out grey.
    HPDF_Page_SetGrayStroke(page_, 0);
}

// Walks clockwise from the top left corner and leaves the path for the caller to stroke or fill.
// PDF's y grows upwards, so the bottom is top - h. A radius of 0 gives a square corner and skips
// its curve; with a radius of 20 the control points lie 11.05 from the ends of the arc.
void PdfCanvas::roundedPath(float x, float top, float w, float h, float rt, float rb) {
    const float bottom = top - h, right = x + w;
    HPDF_Page_MoveTo(page_, x + rt, top);
    HPDF_Page_LineTo(page_, right - rt, top);
    if (rt > 0)
        HPDF_Page_CurveTo(page_, right - rt + rt * kArc, top, right, top - rt + rt * kArc, right, top - rt);
    HPDF_Page_LineTo(page_, right, bottom + rb);
    if (rb > 0)
        HPDF_Page_CurveTo(page_, right, bottom + rb - rb * kArc, right - rb + rb * kArc, bottom, right - rb,
                          bottom);
    HPDF_Page_LineTo(page_, x + rb, bottom);
    if (rb > 0)
        HPDF_Page_CurveTo(page_, x + rb - rb * kArc, bottom, x, bottom + rb - rb * kArc, x, bottom + rb);
    HPDF_Page_LineTo(page_, x, top - rt);
    if (rt > 0) HPDF_Page_CurveTo(page_, x, top - rt + rt * kArc, x + rt - rt * kArc, top, x + rt, top);
    HPDF_Page_ClosePath(page_);
}

void PdfCanvas::roundedFrame(float x, float top, float w, float h, float r) {
    if (failed() || !page_) return;
    HPDF_Page_SetLineWidth(page_, 1);
    roundedPath(x, top, w, h, r, r);
    HPDF_Page_Stroke(page_);
}

void PdfCanvas::band(float x, float top, float w, float h, float gray, float r, bool roundBottom) {
    if (failed() || !page_) return;
    HPDF_Page_SetGrayFill(page_, gray);
    roundedPath(x, top, w, h, r, roundBottom ? r : 0);
    HPDF_Page_Fill(page_);
    // Text is painted in the fill colour, so without black here the title drawn over a band would
    // vanish into its grey.
    HPDF_Page_SetGrayFill(page_, 0);
}

void PdfCanvas::image(HPDF_Image img, float x, float y, float w, float h) {
    // A null picture is skipped, so callers need not test for one; (x, y) is its lower left
    // corner.
    if (failed() || !page_ || !img) return;
    HPDF_Page_DrawImage(page_, img, x, y, w, h);
}

}  // namespace reports
