#include "search/LikePattern.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* pattern;
    const char* text;
    bool matches;
};

// Patterns as the search builds them ("%" + keyword + "%") and a few bare
// ones for the anchors.
const Case kCases[] = {
    {"%abc%", "xxABCxx", true},
    {"%ABC%", "xxabcxx", true},
    {"%abc%", "xxabxcx", false},
    {"%ｆｕｌｌ%", "ＦＵＬＬ width", true}, // full-width Latin folds too
    {"%straße%", "STRASSE", false},         // one character is one character
    {"%σοφία%", "ΣΟΦΊΑ", true},
    {"%中国%", "我爱中国。", true},
    {"%中国%", "中 国", false},
    {"%  %", "a  b", true},
    {"%  %", "a b", false},
    {"%a_c%", "xabcx", true},
    {"%a_c%", "xacx", false},
    {"%中_人%", "中国人", true},
    {"%_%", "", false},
    {"%%", "", true},
    {"%", "", true},
    {"", "", true},
    {"", "a", false},
    {"%[a-c]%", "xyzB", true},
    {"%[a-c]%", "xyz", false},
    {"%[A-C]x%", "bx", true},
    {"%[!a]%", "aaa", false},
    {"%[!a]%", "aab", true},
    {"%[!a-z]%", "abc1", true},
    {"%[abc]d%", "cd", true},
    {"%[a-]%", "-", true},
    {"%[z-a]%", "m", false}, // a reversed range holds nothing
    {"%[%", "a[b", true},    // no closing bracket: itself
    {"%a[]b%", "ab", true},  // "[]" stands for nothing
    {"%'%", "it's", true},
    {"%50[%]%", "50% off", true},
    {"%[_]%", "a_b", true},
    {"%[_]%", "ab", false},
    {"abc%", "abcdef", true},
    {"abc%", "xabc", false},
    {"%def", "abcdef", true},
    {"%def", "defx", false},
    {"a%b%c", "aXbYc", true},
    {"a%b%c", "acb", false},
    {"%ab%ba%", "aba", false}, // the two may not share a character
    {"%ab%ba%", "abba", true},
    {"%😀_%", "x😀yz", true},              // a character outside the BMP is one character
    {"%kelvin%", "2 \u212Aelvin", true}, // the Kelvin sign folds to k
    {"%class%", "cla\u017Fs", true},     // and the long s to s
    {"%Codex%", "a CODEX", true},
    {"%长长长长长长长长长长长长长长长长长长长长长长长长%", "长长", false},
};

TEST(LikePatternTest, MatchesAsTheSearchAlwaysHas) {
    for (const Case& c : kCases) {
        const LikePattern p(QString::fromUtf8(c.pattern));
        EXPECT_EQ(p.matches(QString::fromUtf8(c.text)), c.matches) << c.pattern << " ~ " << c.text;
    }
}

} // namespace

namespace {

TEST(LikePatternTest, CaselessKeywordsAreMatchedAsBytes) {
    QByteArray bytes;
    EXPECT_TRUE(LikePattern("%中国 1%").caselessLiteral(&bytes));
    EXPECT_EQ(bytes, QStringLiteral("中国 1").toUtf8());
    for (const char* p : {"%a中%", "%中_%", "中%", "%中", "%[中]%", "%Ａ%"})
        EXPECT_FALSE(LikePattern(QString::fromUtf8(p)).caselessLiteral(&bytes)) << p;
}

} // namespace
