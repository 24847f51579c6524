#include "linkopen.h"

#include "inttext.h"
#include "tcomm.h"

void OpenLink(TComm &comm, const LinkPanelValues &values)
{
    comm.Close();
    // The integer's 32 bits are taken as the rate; no range check.
    comm.setBaudRate(quint32(StrToInt(values.baudText)));
    comm.setParity(TComm::TParity(values.parityIndex));
    comm.setStopBits(values.stopBitsIndex == 1 ? TComm::_2 : TComm::_1);
    comm.setCommName(values.portName);
    comm.setOutx_XonXoffFlow(false);
    comm.setInx_XonXoffFlow(false);
    comm.Open();
    // After the open, so each line changes only where the box differs from
    // the mode the open applied. Each box drives the line it is captioned.
    comm.setDtrControl(values.dtrBox ? TComm::DtrEnable : TComm::DtrDisable);
    comm.setRtsControl(values.rtsBox ? TComm::RtsEnable : TComm::RtsDisable);
}
