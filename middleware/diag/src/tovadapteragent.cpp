#include "tovadapteragent.h"

CTovAdapterAgentIntf::CTovAdapterAgentIntf() = default;
CTovAdapterAgentIntf::CTovAdapterAgentIntf(const CTovAdapterAgentIntf&) {}
CTovAdapterAgentIntf::~CTovAdapterAgentIntf() = default;
CTovAdapterAgentIntf& CTovAdapterAgentIntf::operator=(const CTovAdapterAgentIntf&) {
  return *this;
}
