#include "WMIDiskPerfPoller.h"

#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>

#include "CaseMap.h"
#include "Unique.h"

namespace {

// Set once InitComForWmi has succeeded on the poller thread; never reset.
thread_local bool t_ComReady = false;

// Decimal text of a CIM unsigned 64-bit value as a 32-bit integer; -1 when it
// is not a number or does not fit.
int32_t ParsePercent(const wchar_t* text)
{
    int32_t value = -1;
    return cl::ParseDecimal(text, value) ? value : -1;
}

class Bstr {
public:
    explicit Bstr(const wchar_t* text) : b_(SysAllocString(text)) {}
    ~Bstr() { SysFreeString(b_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR get() const { return b_; }
private:
    BSTR b_;
};

}  // namespace

WMIDiskPerfPoller::WMIDiskPerfPoller(bool createSuspended, QueryFn query) : m_Query(query)
{
    if (!createSuspended) Start();
}

WMIDiskPerfPoller::~WMIDiskPerfPoller()
{
    Terminate();
    WaitFor();
}

void WMIDiskPerfPoller::AddSample(int32_t percent)
{
    m_Ring[m_RingPos] = percent;
    m_RingPos = (m_RingPos + 1) % 4;
    int64_t sum = 0;
    for (int32_t v : m_Ring) sum += v;
    DiskLoad = static_cast<int32_t>(sum / 4);
}

void WMIDiskPerfPoller::Execute()
{
    const HANDLE offWaits[] = {TerminateEvent(), Enabled.SwitchedOn()};
    while (!Terminated()) {
        if (!Enabled) {
            // Switched off: sleep until switched on or stopped, without waking.
            WaitForMultipleObjects(2, offWaits, FALSE, INFINITE);
            continue;
        }
        if (WaitForSingleObject(TerminateEvent(), 100) == WAIT_OBJECT_0) break;
        if (!Enabled) continue;
        try {
            int32_t v = m_Query();
            if (v < 0) continue;
            AddSample(v);
        } catch (...) {
            // A failed pass leaves the ring as it was; the next pass tries again.
        }
    }
}

bool InitComForWmi()
{
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(hr)) return false;
    hr = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                              RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
    if (FAILED(hr)) {
        CoUninitialize();
        return false;
    }
    return true;
}

int32_t QueryMaxPercentDiskTime()
{
    if (!t_ComReady) t_ComReady = InitComForWmi();

    cl::ComPtr<IWbemLocator> locator;
    if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                locator.put_void())))
        return -1;
    cl::ComPtr<IWbemServices> services;
    Bstr ns(L"ROOT\\CIMV2");
    if (FAILED(locator->ConnectServer(ns.get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, services.put())))
        return -1;
    cl::ComPtr<IEnumWbemClassObject> rows;
    Bstr language(L"WQL");
    Bstr query(L"select PercentDiskTime from Win32_PerfFormattedData_PerfDisk_PhysicalDisk");
    if (FAILED(services->ExecQuery(language.get(), query.get(),
                                   WBEM_FLAG_RETURN_IMMEDIATELY | WBEM_FLAG_FORWARD_ONLY, nullptr, rows.put())))
        return -1;

    int32_t maximum = -1;
    int32_t value = -1;   // an instance without a readable value repeats the one before it
    for (;;) {
        cl::ComPtr<IWbemClassObject> row;
        ULONG returned = 0;
        if (rows->Next(WBEM_INFINITE, 1, row.put(), &returned) != WBEM_S_NO_ERROR || returned == 0) break;
        VARIANT v;
        VariantInit(&v);
        CIMTYPE type = 0;
        if (SUCCEEDED(row->Get(L"PercentDiskTime", 0, &v, &type, nullptr)) && type == CIM_UINT64)
            value = (V_VT(&v) == VT_BSTR) ? ParsePercent(V_BSTR(&v)) : -1;
        VariantClear(&v);
        if (value > maximum) maximum = value;
    }
    return maximum;
}
