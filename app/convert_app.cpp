#include "app/convert_app.h"

#include "app/convert_dlg.h"
#include "app/message_box.h"

namespace {
CConvertApp theApp;
}  // namespace

CConvertApp::CConvertApp() : m_nOpenFilterIndex(1)
{
}

CConvertApp::~CConvertApp() = default;

int CConvertApp::InitInstance()
{
    InstallEngineMessageHook();
    {
        // The dialog saves its options when it goes, at the end of this block.
        CConvertDlg dlg;
        dlg.SetStartFile(m_strStartFile);
        (void)dlg.DoModal();
    }
    return 0;
}

CConvertApp& GetConvertApp()
{
    return theApp;
}
