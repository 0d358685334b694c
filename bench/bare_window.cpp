// The start-up and memory baseline: a bare Qt Widgets window of the program's window size and
// title, with nothing in it, shown as the program shows its own. With --label it holds one
// line of text, which starts the font system that an empty window never needs: a measure of
// how much of the program's start-up any window with text pays.
#include <cstring>

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include "mainform.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("KEM_RDS   v1.9"));
    window.setFixedSize(kem::app::TMainForm::kClientWidth, kem::app::TMainForm::kClientHeight);
    if (argc > 1 && std::strcmp(argv[1], "--label") == 0)
        (new QLabel(QStringLiteral("Выводимый текст:"), &window))->move(14, 22);
    window.show();
    return QApplication::exec();
}
