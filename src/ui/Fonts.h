#pragma once

#include <QFont>
#include <QString>

// The one font the windows share: 宋体, mapped at start to an installed CJK
// serif font.
namespace fonts {

// The family that stands for 宋体.
QString songtiFamily();
// 宋体 at `pixels` pixels.
QFont songti(int pixels);
// Maps 宋体 and SimSun to an installed CJK font; call once at start.
void installSubstitutes();

} // namespace fonts
