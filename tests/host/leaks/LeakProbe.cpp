// A program that leaks three allocations of its own where GLib and fontconfig keep theirs: a
// block allocated in a GLib idle callback, a string from g_strdup and a fontconfig pattern never
// destroyed. It uses both as the game does (fontconfig's configuration with a font lookup, ended
// at exit; GLib's type system and main loop), so their own allocations for the process are made
// too. leaks-reported.sh runs it under LeakSanitizer with the project's suppressions.
#include <fontconfig/fontconfig.h>
#include <glib-object.h>
#include <glib.h>

#include <cstdio>

namespace {

// Each leak is made in a function of its own, so that no live frame holds a pointer to it.
[[gnu::noinline]] gboolean leakInIdleCallback(gpointer ran)
{
    char* lost = new char[77];
    asm volatile("" : : "r"(lost) : "memory"); // kept, not optimised away
    *static_cast<bool*>(ran) = true;
    return G_SOURCE_REMOVE;
}

// Its 61 bytes name it in the report, where the stack may end inside GLib.
constexpr char kLostString[] = "a string that nobody frees, of sixty characters for its size";
static_assert(sizeof kLostString == 61);

[[gnu::noinline]] void leakString()
{
    gchar* lost = g_strdup(kLostString);
    asm volatile("" : : "r"(lost) : "memory");
}

[[gnu::noinline]] void leakPattern()
{
    FcPattern* lost = FcPatternCreate();
    asm volatile("" : : "r"(lost) : "memory");
}

bool lookUpFont()
{
    if (FcInit() != FcTrue) {
        return false;
    }
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* found = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!found) {
        return false;
    }
    FcPatternDestroy(found);
    return true;
}

} // namespace

int main()
{
    if (!lookUpFont()) {
        std::fprintf(stderr, "leak probe: fontconfig finds no font\n");
        return 2;
    }
    g_type_class_unref(g_type_class_ref(G_TYPE_OBJECT));
    bool ran = false;
    g_idle_add(leakInIdleCallback, &ran);
    for (int turn = 0; turn < 100 && !ran; ++turn) {
        g_main_context_iteration(nullptr, FALSE);
    }
    if (!ran) {
        std::fprintf(stderr, "leak probe: the idle callback never ran\n");
        return 2;
    }
    leakString();
    leakPattern();
    FcFini(); // as host/display/TextRenderer.cpp does at exit
    return 0;
}
