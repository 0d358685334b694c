#include "serial_link.h"

#include "rds_commands.h"
#include "serial_drain.h"

#include <QElapsedTimer>
#include <QSerialPort>

namespace kem::rds {
namespace {

using protocol::Command;

QSerialPort::Parity toQt(Parity parity) {
    switch (parity) {
        case Parity::Even:
            return QSerialPort::EvenParity;
        case Parity::Odd:
            return QSerialPort::OddParity;
        case Parity::Space:
            return QSerialPort::SpaceParity;
        case Parity::Mark:
            return QSerialPort::MarkParity;
        case Parity::None:
            break;
    }
    return QSerialPort::NoParity;
}

QSerialPort::FlowControl toQtFlow(FlowControl flow) {
    switch (flow) {
        case FlowControl::Hardware:
            return QSerialPort::HardwareControl;
        case FlowControl::Software:
            return QSerialPort::SoftwareControl;
        case FlowControl::None:
            break;
    }
    return QSerialPort::NoFlowControl;
}

}  // namespace

SerialLink::SerialLink(std::unique_ptr<QSerialPort> port, std::int32_t baud)
    : port_(std::move(port)), baud_(baud) {}

SerialLink::~SerialLink() {
    // The last command may still be on its way down the line: give it the time the
    // line needs, bounded, so that closing neither cuts it off nor hangs.
    if (!broken_)
        port_->flush();
    drainOrDiscardOutput(port_->handle(), baud_, kWriteTimeout);
    port_->close();
}

std::unique_ptr<SerialLink> SerialLink::open(const std::string& portName,
                                             const LineSettings& line) {
    if (portName.empty())
        return nullptr;
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(QString::fromUtf8(portName));
    if (!port->open(QIODevice::ReadWrite))
        return nullptr;
    const bool configured =
        port->setBaudRate(line.baud) &&
        port->setDataBits(static_cast<QSerialPort::DataBits>(line.dataBits)) &&
        port->setParity(toQt(line.parity)) &&
        port->setStopBits(line.stopBits == StopBits::Two          ? QSerialPort::TwoStop
                          : line.stopBits == StopBits::OneAndHalf ? QSerialPort::OneAndHalfStop
                                                                  : QSerialPort::OneStop) &&
        port->setFlowControl(toQtFlow(line.flowControl));
    if (!configured) {
        port->close();
        return nullptr;
    }
    return std::unique_ptr<SerialLink>(new SerialLink(std::move(port), line.baud));
}

EncoderStatus SerialLink::queryStatus() {
    port_->clear(QSerialPort::Input);
    port_->readAll();
    QElapsedTimer timer;
    timer.start();
    const auto query = protocol::byte(Command::StatusQuery);
    if (!write(std::span(&query, 1)))
        return EncoderStatus::NoAnswer;
    const qint64 budget = kStatusTimeout.count();
    while (port_->bytesAvailable() == 0) {
        const qint64 left = budget - timer.elapsed();
        if (left <= 0 || !port_->waitForReadyRead(static_cast<int>(left)))
            break;
    }
    char answer = 0;
    if (port_->bytesAvailable() == 0 || !port_->getChar(&answer))
        return EncoderStatus::NoAnswer;
    if (answer == static_cast<char>(protocol::kAnswerRunning))
        return EncoderStatus::Running;
    if (answer == static_cast<char>(protocol::kAnswerProgramming))
        return EncoderStatus::Programming;
    return EncoderStatus::NoAnswer;
}

bool SerialLink::write(std::span<const std::uint8_t> bytes) {
    if (broken_)
        return false;
    if (bytes.empty())
        return true;
    const auto* data = reinterpret_cast<const char*>(bytes.data());
    const auto size = static_cast<qint64>(bytes.size());
    if (port_->write(data, size) != size) {
        broken_ = true;
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    while (port_->bytesToWrite() > 0) {
        const qint64 left = kWriteTimeout.count() - timer.elapsed();
        if (left <= 0 || !port_->waitForBytesWritten(static_cast<int>(left))) {
            broken_ = true;
            return false;
        }
    }
    return true;
}

}  // namespace kem::rds
