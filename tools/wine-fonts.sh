# The dialog font of a Wine prefix under a Japanese locale. Sourced by the
# scripts that run the Windows program in Japanese.
#
# There Wine points "MS Shell Dlg" at "MS UI Gothic", a font it does not have,
# and falls back to a fixed-width one whose wide Latin letters cut the
# templates' labels ("Drive (Drive", "Exi"). Wine rewrites that substitute for
# the locale whenever a program starts and does not follow one substitute to
# another, so the mapping goes into its list of replacements for missing
# fonts instead: "MS UI Gothic" is drawn with IPAPGothic (fonts-ipafont-gothic),
# a proportional Japanese font, as it is on a Japanese Windows.

# use_japanese_dialog_font: for the prefix in $WINEPREFIX, with $wine and
# $wineserver set; the prefix must exist.
use_japanese_dialog_font() {
    "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'MS UI Gothic' /d IPAPGothic /f \
        </dev/null >/dev/null 2>&1 || return 1
    # Programs started from now on read it.
    timeout 120 "$wineserver" -w
}
