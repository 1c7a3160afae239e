/*
 * Passes a sender's question to its receiver and returns the answer.
 */
#include "engine/Sender.h"

#include "engine/Receiver.h"

int Sender::Send(int arg)
{
    return m_receiver ? m_receiver->Receive(arg, this) : 0;
}
