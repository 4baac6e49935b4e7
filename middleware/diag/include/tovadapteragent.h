// The suite's abstract adapter-agent interface, exported by the agent module
// beside its own. Nothing here implements or calls its operations; the
// module carries only the interface's special members.
#pragma once

#define TOV_ADAPTER_AGENT_OPERATION(n) virtual void Operation##n() = 0;

class CTovAdapterAgentIntf {
 public:
  CTovAdapterAgentIntf();
  CTovAdapterAgentIntf(const CTovAdapterAgentIntf& other);
  virtual ~CTovAdapterAgentIntf();
  // Copies nothing.
  CTovAdapterAgentIntf& operator=(const CTovAdapterAgentIntf& other);

  TOV_ADAPTER_AGENT_OPERATION(1)
  TOV_ADAPTER_AGENT_OPERATION(2)
  TOV_ADAPTER_AGENT_OPERATION(3)
  TOV_ADAPTER_AGENT_OPERATION(4)
  TOV_ADAPTER_AGENT_OPERATION(5)
  TOV_ADAPTER_AGENT_OPERATION(6)
  TOV_ADAPTER_AGENT_OPERATION(7)
  TOV_ADAPTER_AGENT_OPERATION(8)
  TOV_ADAPTER_AGENT_OPERATION(9)
  TOV_ADAPTER_AGENT_OPERATION(10)
  TOV_ADAPTER_AGENT_OPERATION(11)
  TOV_ADAPTER_AGENT_OPERATION(12)
  TOV_ADAPTER_AGENT_OPERATION(13)
  TOV_ADAPTER_AGENT_OPERATION(14)
  TOV_ADAPTER_AGENT_OPERATION(15)
  TOV_ADAPTER_AGENT_OPERATION(16)
  TOV_ADAPTER_AGENT_OPERATION(17)
  TOV_ADAPTER_AGENT_OPERATION(18)
  TOV_ADAPTER_AGENT_OPERATION(19)
  TOV_ADAPTER_AGENT_OPERATION(20)
  TOV_ADAPTER_AGENT_OPERATION(21)
  TOV_ADAPTER_AGENT_OPERATION(22)
  TOV_ADAPTER_AGENT_OPERATION(23)
};

#undef TOV_ADAPTER_AGENT_OPERATION
