#pragma once
#include "ComPort.h"
#include "PortLock.h"

#include <QSerialPort>
#include <memory>

namespace platform {

// The real serial port: a COM number's device through QSerialPort, 8 data bits, no parity,
// one stop bit, no flow control.
class SerialComPort : public ComPort {
    Q_OBJECT
public:
    explicit SerialComPort(QObject *parent = nullptr);
    ~SerialComPort() override;

    bool IsOpen() const override;
    int InBuffUsed() override;
    int OutBuffUsed() override;
    void FlushInBuffer() override;
    void FlushOutBuffer() override;
    void SendBreak(unsigned ticks, bool yield) override;
    bool DrainOutput(int timeoutMs) override;

protected:
    void DoOpen() override;
    void DoClose() override;
    void DoSetBaud(int baud) override;
    void DoSetModemLines() override;
    void DoWrite(const char *data, std::size_t length) override;
    bool DoGetChar(char &c) override;

private:
    // A device unplugged, or a line hung up, closes the port and is told (DeviceLost).
    void PortError(QSerialPort::SerialPortError error);
    int KernelOutputQueue() const;
    std::unique_ptr<QSerialPort> port;
    // Held while the port is open, so no other of our programs opens the device by any name.
    PortLock portLock;
    QString devicePath;
};

} // namespace platform
