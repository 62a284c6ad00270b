#pragma once

#include <QByteArray>
#include <QJsonObject>

namespace quorvane {

// The status page in the interface's language: every caption of the page and of its script comes
// from the station's translations, as the windows' do, so that --language en gives an English page.

// The page's HTML with each {{key}} replaced by its caption (HTML-escaped) and {{lang}} by the
// language's tag; a key the texts do not know is left as it is, which the page's tests catch.
QByteArray pageInLanguage(const QByteArray &page);

// /api/texts: the script's captions by key, the language's tag, and the captions of the store's
// kinds (storeKinds: the store's word to a caption's key).
QJsonObject pageTextsJson();

} // namespace quorvane
