/*
 * Builds a made-up RTF document body of at least the requested size for the benchmarks. A fixed
 * header with font and colour tables comes first. Paragraphs are then appended until the size is
 * reached, and a closing brace ends the body.
 */
#pragma once

#include <QByteArray>

namespace bench_body {

// About `targetBytes` of RTF in the shape rich-edit controls write: GBK
// escapes, runs of bold, italic and colour, bullets.
inline QByteArray generate(qsizetype targetBytes) {
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg936\\deff0\\deflang1033\\deflangfe2052{\\fonttbl"
                     "{\\f0\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}{\\f1\\fswiss\\fcharset0 "
                     "Arial;}{\\f2\\fnil\\fcharset2 Symbol;}}\r\n{\\colortbl ;\\red255\\green0"
                     "\\blue0;\\red0\\green0\\blue255;}\r\n\\viewkind4\\uc1\\pard\\lang2052\\f0"
                     "\\fs18 ";
    // 中文 文本 资料 研究: GBK bytes as rich-edit controls escape them.
    const char* chinese[] = {"\\'d6\\'d0\\'ce\\'c4", "\\'ce\\'c4\\'b1\\'be", "\\'d7\\'ca\\'c1\\'cf",
                             "\\'d1\\'d0\\'be\\'bf"};
    const char* latin[] = {"scholar ", "materials ", "collected ", "notes "};
    int paragraph = 0;
    // The size is checked only before each paragraph, so the result overshoots the target by up to
    // one paragraph plus the closing brace; a target no larger than the header yields the header
    // with no paragraphs.
    while (rtf.size() < targetBytes) {
        // Paragraphs 3, 10, 17 and so on are bullets; the paragraph after each one (4, 11, ...)
        // starts with \pard, which resets the paragraph formatting so the bullet indent does not
        // carry on.
        const bool bullet = paragraph % 7 == 3;
        if (bullet)
            rtf += "\\pard{\\pntext\\f2\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf2\\pnindent0{\\pntxtb"
                   "\\'B7}}\\fi-200\\li200 ";
        else if (paragraph % 7 == 4)
            rtf += "\\pard ";
        for (int sentence = 0; sentence < 12; ++sentence) {
            for (int word = 0; word < 6; ++word)
                rtf += chinese[(paragraph + sentence + word) % 4];
            rtf += ' ';
            // latin is also indexed by sentence % 4, so each style always wraps the same word:
            // sentence 0 bolds "scholar ", 1 italicises "materials " in font 1, 2 colours
            // "collected ", and 3 leaves "notes " plain before the comma.
            switch (sentence % 4) {
            case 0:
                rtf += "\\b ";
                rtf += latin[sentence % 4];
                rtf += "\\b0 ";
                break;
            case 1:
                rtf += "\\f1\\i ";
                rtf += latin[sentence % 4];
                rtf += "\\f0\\i0 ";
                break;
            case 2:
                rtf += "\\cf1 ";
                rtf += latin[sentence % 4];
                rtf += "\\cf0 ";
                break;
            default:
                rtf += latin[sentence % 4];
                rtf += "\\'a3\\'ac"; // full-width comma
                break;
            }
        }
        rtf += "\\par\r\n";
        ++paragraph;
    }
    rtf += "}\r\n";
    return rtf;
}

} // namespace bench_body
