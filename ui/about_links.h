#pragma once

namespace sortivo::ui {

// Every web address the About window can open. They are fixed here so that nothing typed, loaded or
// shown elsewhere can ever be handed to the browser.
namespace AboutLinks {

// The maker's own pages.
inline constexpr char CheckVersion[] = "https://zentrova.example/sortivo/download";
inline constexpr char Visit[] = "https://zentrova.example/sortivo";
inline constexpr char DonateFlattr[] = "https://zentrova.example/donate/flattr";
inline constexpr char DonatePayPal[] = "https://zentrova.example/donate/paypal";

// Credited projects.
inline constexpr char Compiler[] = "https://gcc.gnu.org/";
inline constexpr char Ide[] = "https://www.qt.io/";
inline constexpr char BuildSystem[] = "https://cmake.org/";
inline constexpr char UPX[] = "https://upx.github.io/";
inline constexpr char SevenZip[] = "https://www.7-zip.org/";
inline constexpr char NSIS[] = "https://nsis.sourceforge.io/";
inline constexpr char CrystalProjectIcons[] = "https://www.everaldo.com/crystal/";
inline constexpr char NuvolaIcons[] = "https://www.icon-king.com/projects/nuvola/";

// Beta testers with a site of their own.
inline constexpr char BetaTester1[] = "https://zentrova.example/testers/mirela";

} // namespace AboutLinks

} // namespace sortivo::ui
