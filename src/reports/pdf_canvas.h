// A thin layer over one libharu document: the two fonts, text in mixed
// scripts (ASCII in Helvetica, GBK characters in the Chinese font), centred
// text, rounded frames and bands. libharu reports errors through a callback;
// the canvas records the first one and the report checks failed() at its
// steps instead of trusting every call.
#pragma once

#include <hpdf.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace reports {

class PdfCanvas {
public:
    PdfCanvas();
    ~PdfCanvas();
    PdfCanvas(const PdfCanvas&) = delete;
    PdfCanvas& operator=(const PdfCanvas&) = delete;

    // Encodings, compression, the embedded Chinese font and Helvetica.
    bool loadFonts(const std::string& chineseFontPath);
    // The picture of a JPEG file or of JPEG bytes; null on failure.
    HPDF_Image loadJpegFile(const std::string& path);
    HPDF_Image loadJpeg(const std::vector<unsigned char>& bytes);

    HPDF_Page addPage(float width, float height);
    HPDF_Page page() const { return page_; }
    // The finished document in pieces to `sink` (false from it stops the
    // save); false when the library or the sink failed.
    bool save(const std::function<bool(std::string_view)>& sink);

    bool failed() const { return failed_ || !doc_; }
    // A failure the library did not report (it returns no picture for a
    // file that is not a JPEG, without calling its error handler).
    void fail(std::string what);
    std::string errorText() const;

    // ---- drawing on the current page; texts are UTF-8 ----
    // Chinese-font text (any script) at (x, y).
    void chinese(float x, float y, float size, std::string_view utf8);
    // Helvetica text at (x, y).
    void latin(float x, float y, float size, std::string_view ascii);
    // Mixed text, each run in the font of its script.
    void mixed(float x, float y, float size, std::string_view utf8);
    // Width of mixed text at a size.
    float mixedWidth(float size, std::string_view utf8) const;
    float chineseWidth(float size, std::string_view utf8) const;
    // Mixed text centred between x and x + width.
    void centred(float x, float width, float y, float size, std::string_view utf8);

    // Many Helvetica texts in one text object (the data tables): a page's
    // content stays small, and libharu keeps every page until it saves.
    void beginLatinRun(float size);
    void latinCentred(float x, float width, float y, std::string_view ascii);
    void endLatinRun();

    void line(float x0, float y0, float x1, float y1, float width, float gray = 0.0f);
    // A frame (stroked) or band (filled) with rounded top and/or bottom
    // corners; (x, top) is its top-left corner.
    void roundedFrame(float x, float top, float width, float height, float radius);
    void band(float x, float top, float width, float height, float gray, float radius = 0,
              bool roundBottom = false);
    void image(HPDF_Image image, float x, float y, float width, float height);

private:
    static void onError(HPDF_STATUS error, HPDF_STATUS detail, void* self);
    void roundedPath(float x, float top, float width, float height, float rTop, float rBottom);
    void runs(std::string_view gbk, float size, bool draw, float* width) const;

    HPDF_Doc doc_ = nullptr;
    HPDF_Page page_ = nullptr;
    HPDF_Font chinese_ = nullptr;
    HPDF_Font latin_ = nullptr;
    bool failed_ = false;
    unsigned long error_ = 0, detail_ = 0;
    std::string what_;
};

}  // namespace reports
