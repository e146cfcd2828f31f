#pragma once
// The font that a language asks for, applied first by the language operation
// of every window and dialog.

class QWidget;

// When the language's "Font.Name" is not empty, the window's font takes that
// family and the point size of "Font.Size" (8 when it is no positive decimal
// number); its child controls share it. "Font.Charset" has no meaning for Qt
// and is ignored. An empty name leaves the font as it is, so the
// application's font stays until a language names one. A language without
// the key yields the key itself, which then names the family (Qt falls back
// to a font it has).
void ApplyLanguageFont(QWidget& window);
