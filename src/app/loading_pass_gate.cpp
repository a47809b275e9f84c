#include "app/loading_pass_gate.h"

#include "network/online_keep_alive.h"

void CLoadingPassGate::BeginLoad()
{
    std::unique_lock<std::mutex> Lock(m_Mutex);
    m_Changed.wait(Lock, [this] { return m_eOwner != e_Owner_Pass; });
    m_eOwner = e_Owner_Load;
    m_bLending = false;
}

void CLoadingPassGate::EndLoad()
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    if (m_eOwner == e_Owner_Load)
        m_eOwner = e_Owner_Free;
    m_Changed.notify_all();
}

bool CLoadingPassGate::Publish(std::chrono::milliseconds p_Wait)
{
    std::unique_lock<std::mutex> Lock(m_Mutex);
    if (m_eOwner != e_Owner_Load || !m_bPassWaiting)
        return false;
    m_eOwner = e_Owner_Free;
    m_bLending = true;
    m_Changed.notify_all();
    if (!m_Changed.wait_for(Lock, p_Wait, [this] { return m_eOwner != e_Owner_Free; }))
    {
        // No pass took its turn: the load goes on.
        m_eOwner = e_Owner_Load;
        m_bLending = false;
        return false;
    }
    // A pass is stepping: it gives the state back to the load when it is done.
    m_Changed.wait(Lock, [this] { return m_eOwner == e_Owner_Load; });
    ++m_nPublishedSteps;
    return true;
}

bool CLoadingPassGate::RunPassStep(const std::function<void()>& p_rStep, std::chrono::milliseconds p_Wait)
{
    {
        std::unique_lock<std::mutex> Lock(m_Mutex);
        m_bPassWaiting = true;
        const bool bFree = m_Changed.wait_for(Lock, p_Wait, [this] { return m_eOwner == e_Owner_Free; });
        m_bPassWaiting = false;
        if (!bFree)
            return false;
        m_eOwner = e_Owner_Pass;
    }
    // The state goes back to whoever lent it, even when the step throws.
    struct SGiveBack
    {
        CLoadingPassGate& m_rGate;
        ~SGiveBack()
        {
            std::lock_guard<std::mutex> Lock(m_rGate.m_Mutex);
            m_rGate.m_eOwner = m_rGate.m_bLending ? e_Owner_Load : e_Owner_Free;
            m_rGate.m_bLending = false;
            ++m_rGate.m_nPassSteps;
            m_rGate.m_Changed.notify_all();
        }
    } GiveBack{*this};
    if (p_rStep)
        p_rStep();
    return true;
}

bool CLoadingPassGate::IsLoadRunning() const
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    return m_eOwner == e_Owner_Load || m_bLending;
}

int64_t CLoadingPassGate::GetPassSteps() const
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    return m_nPassSteps;
}

int64_t CLoadingPassGate::GetPublishedSteps() const
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    return m_nPublishedSteps;
}

CLoadingPassGate& GetLoadingPassGate()
{
    static CLoadingPassGate s_Gate;
    return s_Gate;
}

void PublishLoadStep()
{
    // The other machine of an online game keeps hearing this one through
    // the load.
    KeepOnlineLinksAlive();
    GetLoadingPassGate().Publish();
}
