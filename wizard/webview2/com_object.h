#pragma once
// The base of our own COM objects.
#include <windows.h>
#include <unknwn.h>

// Reference counting and QueryInterface for our own COM objects: each answers for IUnknown and its one
// interface. The virtual destructor comes after the interface's slots, so their layout is untouched.
template <class Iface>
class ComObject : public Iface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
            *out = static_cast<Iface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&refs_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

protected:
    explicit ComObject(const IID& iid) : iid_(iid) {}
    virtual ~ComObject() = default;

private:
    const IID iid_;
    LONG refs_ = 1;
};
