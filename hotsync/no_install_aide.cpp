/*
 * Serves as the install aide when installing is switched off: every Queue call fails with the user
 * name as its place, listing gives an empty queue, and Withdraw removes nothing.
 */
#include "hotsync/no_install_aide.h"

#include "hotsync/install_aide.h"
#include "hotsync/queued_file.h"

namespace {

class CNoInstallAide final : public CInstallAide {
public:
    CNoInstallAide() : CInstallAide({}) {}
    QueueResult Queue(const std::string& userName, const std::string&) override
    {
        return QueueFailure(userName, "installing is switched off");
    }
    QueueListing ListQueued(const std::string&) const override { return {}; }
    WithdrawResult Withdraw(const std::string&, const std::vector<std::string>& databaseNames) override
    {
        // The requested names are returned unchanged in the result's second member, with the first
        // and third empty.
        return {{}, databaseNames, {}};
    }
    std::string GetLocation() const override { return {}; }

protected:
    // There is no folder to lock or read for any user.
    std::string QueueFolder(const std::string&) const override { return {}; }
};

}  // namespace

std::unique_ptr<CInstallAide> OpenNoInstallAide()
{
    return std::make_unique<CNoInstallAide>();
}
