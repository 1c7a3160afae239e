#pragma once

class Receiver;

// Base of every object that asks the user interface something from a job. The
// request runs where the receiver decides (the UI thread for the main window, the
// calling thread in batch mode and in tests); the sender waits for the answer.
class Sender {
public:
    explicit Sender(Receiver* receiver = nullptr) : m_receiver(receiver) {}
    virtual ~Sender() = default;

    // The receiver's answer to (arg, this sender), or 0 without a receiver.
    virtual int Send(int arg);

    Receiver* GetReceiver() const { return m_receiver; }
    void SetReceiver(Receiver* receiver) { m_receiver = receiver; }

protected:
    Sender(const Sender&) = default;
    Sender& operator=(const Sender&) = default;

private:
    Receiver* m_receiver;
};
