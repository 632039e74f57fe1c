#include "pictures/JpegDecoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

// jpeglib.h needs FILE and size_t declared before it is included.
#include <jerror.h>
#include <jpeglib.h>

namespace pictures {
namespace {

// libjpeg reports fatal errors through error_exit, which must not return. We
// jump back to the decoding routine instead of letting the default handler
// call exit(). The jump only crosses frames that hold plain C data: the
// QImage being filled lives in the caller of decodeInto().
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// A progressive file may legally carry many scans; a hostile one can carry
// thousands of tiny scans that each cost a full pass over the coefficients.
constexpr int kMaxScans = 1000;

void onError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void onMessage(j_common_ptr cinfo, int level) {
    // A cut-off file makes libjpeg pad the rest of the picture with grey and
    // carry on with a warning. We treat that as a broken file; other warnings
    // (stray bytes between markers and the like) are harmless.
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) onError(cinfo);
}

void onProgress(j_common_ptr cinfo) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans) {
        auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
        std::snprintf(err->message, sizeof err->message, "too many scans in progressive JPEG");
        std::longjmp(err->jump, 1);
    }
}

inline uchar clampByte(int v) {
    return static_cast<uchar>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Converts one decoded CMYK scanline into RGB32. Photoshop and most other
// writers that put an Adobe marker in the file store the inks inverted
// (0 = full ink); files without the marker store them plainly.
void cmykToRgb(const JSAMPLE* in, QRgb* out, JDIMENSION width, bool inverted) {
    for (JDIMENSION x = 0; x < width; ++x, in += 4) {
        int c = in[0], m = in[1], y = in[2], k = in[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        out[x] = qRgb(clampByte(c * k / 255), clampByte(m * k / 255), clampByte(y * k / 255));
    }
}

// Everything between setjmp and the end of this function is plain C data, so
// a longjmp out of libjpeg skips no destructor. Returns false on failure with
// the reason in err.message.
bool decodeInto(jpeg_decompress_struct& cinfo, ErrorManager& err, const QByteArray& bytes,
                QImage* image) {
    JSAMPLE* row = nullptr; // scratch line for CMYK, owned by libjpeg's pool
    if (setjmp(err.jump)) return false;

    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        std::snprintf(err.message, sizeof err.message, "no picture in JPEG stream");
        return false;
    }

    if (cinfo.image_width == 0 || cinfo.image_height == 0 ||
        qint64(cinfo.image_width) * qint64(cinfo.image_height) > kMaxJpegPixels) {
        std::snprintf(err.message, sizeof err.message, "JPEG picture too large (%ux%u)",
                      cinfo.image_width, cinfo.image_height);
        return false;
    }

    QImage::Format format = QImage::Format_RGB32;
    switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
        cinfo.out_color_space = JCS_GRAYSCALE;
        format = QImage::Format_Grayscale8;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        cinfo.out_color_space = JCS_CMYK;
        break;
    default:
        // libjpeg-turbo fills the alpha byte of BGRA with 0xFF, which is
        // exactly QImage's RGB32 layout on a little-endian machine.
        cinfo.out_color_space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRA : JCS_EXT_ARGB;
        break;
    }

    jpeg_start_decompress(&cinfo);
    *image = QImage(int(cinfo.output_width), int(cinfo.output_height), format);
    if (image->isNull()) {
        std::snprintf(err.message, sizeof err.message, "out of memory for JPEG picture");
        return false;
    }

    const bool cmyk = cinfo.out_color_space == JCS_CMYK;
    if (cmyk)
        row = static_cast<JSAMPLE*>((*cinfo.mem->alloc_large)(
            reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, size_t(cinfo.output_width) * 4));

    while (cinfo.output_scanline < cinfo.output_height) {
        const int y = int(cinfo.output_scanline);
        JSAMPROW target = cmyk ? row : reinterpret_cast<JSAMPROW>(image->scanLine(y));
        if (jpeg_read_scanlines(&cinfo, &target, 1) != 1) {
            std::snprintf(err.message, sizeof err.message, "JPEG data ends early");
            return false;
        }
        if (cmyk)
            cmykToRgb(row, reinterpret_cast<QRgb*>(image->scanLine(y)), cinfo.output_width,
                      cinfo.saw_Adobe_marker);
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

} // namespace

QImage decodeJpeg(const QByteArray& bytes, QString* error) {
    if (bytes.size() < 4 || uchar(bytes[0]) != 0xFF || uchar(bytes[1]) != 0xD8) {
        if (error) *error = QStringLiteral("not a JPEG stream");
        return {};
    }

    jpeg_decompress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    ErrorManager err;
    std::memset(&err, 0, sizeof err);
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = onError;
    err.base.emit_message = onMessage;
    jpeg_progress_mgr progress;
    std::memset(&progress, 0, sizeof progress);
    progress.progress_monitor = onProgress;
    cinfo.progress = &progress;

    QImage image;
    const bool ok = decodeInto(cinfo, err, bytes, &image);
    jpeg_destroy_decompress(&cinfo);
    if (!ok) {
        if (error) *error = QStringLiteral("JPEG: %1").arg(QString::fromLocal8Bit(err.message));
        return {};
    }
    return image;
}

} // namespace pictures
