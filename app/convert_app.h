#pragma once

#include <QString>

#include <cstdint>

// The application: it runs the main dialog modally and the program ends when the dialog
// closes. Exactly one exists, reached through GetConvertApp().
class CConvertApp {
public:
    CConvertApp();
    CConvertApp(const CConvertApp&) = delete;
    CConvertApp& operator=(const CConvertApp&) = delete;
    virtual ~CConvertApp();

    // Runs the main dialog (a QApplication must exist) and answers 0: there is nothing left
    // to run once it has closed.
    virtual int InitInstance();

    // The 1-based filter the user last chose in the open-file dialog; kept for the run only.
    std::int32_t m_nOpenFilterIndex;
    // The picture named on the command line, chosen as soon as the dialog is up; "" for none.
    QString m_strStartFile;
};

// The one application object.
[[nodiscard]] CConvertApp& GetConvertApp();
