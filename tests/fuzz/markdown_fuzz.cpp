// The assistant's Markdown through MarkdownHtml, as every chat bubble renders it: Qt's Markdown
// reader, then our own passes over the document (pictures to their descriptions, code shading,
// table lines, quotation bars).
//
// Input: one byte choosing the body text size, then the text (UTF-8, as the stream hands it over).

#include <QGuiApplication>

#include "common/widgets/markdown_html.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!QCoreApplication::instance()) {
        // Fonts need a GUI application; the offscreen platform needs no display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "markdown_fuzz";
        static char* argv[] = {name, nullptr};
        static QGuiApplication* app = new QGuiApplication(argc, argv);
        Q_UNUSED(app);
    }
    tidelo::fuzz::Input input(data, size);
    const int pixelSize = 8 + input.byte() % 32;
    const QByteArray text = input.rest();
    (void)tidelo::MarkdownHtml::toHtml(QString::fromUtf8(text), pixelSize);
    return 0;
}
