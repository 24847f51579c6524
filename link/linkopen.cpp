#include "linkopen.h"

#include "netport.h"
#include "tcomm.h"

namespace {

void RecordSettings(TComm &comm, const LinkSettings &settings)
{
    comm.Close();
    comm.setBaudRate(settings.baud);
    comm.setParity(TComm::TParity(settings.parity));
    comm.setStopBits(settings.twoStopBits ? TComm::_2 : TComm::_1);
    comm.setCommName(settings.portName);
    comm.setOutx_XonXoffFlow(false);
    comm.setInx_XonXoffFlow(false);
    // Over RFC 2217 the open itself sets the lines and checks the server's
    // answers, so they go with it.
    if (IsNetPortName(settings.portName)) {
        comm.setDtrControl(settings.dtr ? TComm::DtrEnable : TComm::DtrDisable);
        comm.setRtsControl(settings.rts ? TComm::RtsEnable : TComm::RtsDisable);
    }
}

} // namespace

void OpenLink(TComm &comm, const LinkSettings &settings)
{
    RecordSettings(comm, settings);
    comm.Open();
    FinishOpenLink(comm, settings);
}

void BeginOpenLink(TComm &comm, const LinkSettings &settings)
{
    RecordSettings(comm, settings);
    comm.BeginOpen();
}

void FinishOpenLink(TComm &comm, const LinkSettings &settings)
{
    // After the open, so each line changes only where it differs from the
    // mode the open applied.
    comm.setDtrControl(settings.dtr ? TComm::DtrEnable : TComm::DtrDisable);
    comm.setRtsControl(settings.rts ? TComm::RtsEnable : TComm::RtsDisable);
}
