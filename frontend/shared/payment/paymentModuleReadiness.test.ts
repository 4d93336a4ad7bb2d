import { describe, expect, it } from "vitest";
import type { KiccProcessStatus, PaymentModuleStatus } from "../../shell/commands";
import {
  READINESS_SUMMARIES,
  checkPaymentModuleReadiness,
  nativeReadinessOps,
  type KiccProgram,
  type ReadinessOps,
} from "./paymentModuleReadiness";

type Entry = { running: boolean; installed: boolean };
const on: Entry = { running: true, installed: true };
const off: Entry = { running: false, installed: true };
const none: Entry = { running: false, installed: false };

interface Script {
  programs: Record<KiccProgram, Entry>;
  /** Programs whose start succeeds. */
  startable?: KiccProgram[];
  /** Health answers: true while the agent answers; after a restart the second list is used. */
  answers?: boolean;
  answersAfterRestart?: boolean;
  /** A charge of ours holds the agent. */
  chargeOutstanding?: boolean;
}

/** Native calls played against a small model of the three programs, on a virtual clock. */
function scripted(script: Script) {
  const programs = { ...script.programs };
  const log: string[] = [];
  let clock = 0;
  let restarted = false;
  const status = (): KiccProcessStatus => ({
    ...structuredClone(programs),
    platform_supported: true,
  });
  const ops: ReadinessOps = {
    status: async () => (log.push("status"), status()),
    start: async (p) => {
      log.push(`start ${p}`);
      const started = (script.startable ?? []).includes(p) && programs[p].installed;
      if (started) programs[p] = { ...programs[p], running: true };
      return {
        started,
        already_running: false,
        executable_missing: !programs[p].installed,
        message: "",
      };
    },
    stopAgent: async () => {
      log.push("stop ezcardca");
      restarted = true;
      programs.ezcardca = { ...programs.ezcardca, running: false };
      return { outcome: "ok", was_running: true, message: "" };
    },
    health: async (): Promise<PaymentModuleStatus> => {
      log.push("health");
      const answers = restarted ? script.answersAfterRestart : script.answers;
      return {
        easycard_running: answers === true,
        card_reader_connected: answers === true,
        terminal_id: "T1",
        message: "",
      };
    },
    sleep: async (ms) => {
      clock += ms;
    },
    now: () => clock,
    chargeOutstanding: () => script.chargeOutstanding === true,
  };
  return { ops, log, clock: () => clock };
}

const sameAgent: Script = { programs: { ezcardca: on, ezmsr: on, ezcomm: on }, answers: true };

describe("payment-module readiness", () => {
  it.each([
    [
      "all running and answering",
      { programs: { ezcardca: on, ezmsr: on, ezcomm: on }, answers: true },
      true,
      READINESS_SUMMARIES.ok,
      false,
    ],
    [
      "EzMSR stopped and failing to start",
      { programs: { ezcardca: on, ezmsr: off, ezcomm: on }, answers: true },
      true,
      READINESS_SUMMARIES.ezmsrStopped,
      false,
    ],
    [
      "the agent missing but answering",
      { programs: { ezcardca: none, ezmsr: on, ezcomm: on }, answers: true },
      true,
      READINESS_SUMMARIES.agentMissing,
      false,
    ],
    [
      "silent until restarted",
      {
        programs: { ezcardca: on, ezmsr: on, ezcomm: on },
        answers: false,
        answersAfterRestart: true,
        startable: ["ezcardca"] as KiccProgram[],
      },
      true,
      READINESS_SUMMARIES.restarted,
      false,
    ],
    [
      "silent after the restart too",
      {
        programs: { ezcardca: on, ezmsr: on, ezcomm: on },
        answers: false,
        answersAfterRestart: false,
        startable: ["ezcardca"] as KiccProgram[],
      },
      true,
      READINESS_SUMMARIES.noAnswer,
      true,
    ],
    [
      "without the probe a silent agent goes unnoticed",
      { programs: { ezcardca: on, ezmsr: on, ezcomm: on }, answers: false },
      false,
      READINESS_SUMMARIES.ok,
      false,
    ],
    [
      "the agent failing to start",
      { programs: { ezcardca: off, ezmsr: on, ezcomm: on } },
      false,
      READINESS_SUMMARIES.agentStopped,
      true,
    ],
  ])("%s", async (_n, script, probeHttp, summary, attention) => {
    const { ops } = scripted(script);
    const result = await checkPaymentModuleReadiness({ probeHttp }, ops);
    expect([result.summary, result.needsAttention]).toEqual([summary, attention]);
  });

  it("starts stopped programs in order with 400 ms after each, skipping the others", async () => {
    const { ops, log, clock } = scripted({
      programs: { ezcardca: off, ezmsr: on, ezcomm: off },
      startable: ["ezcardca", "ezcomm"],
    });
    const result = await checkPaymentModuleReadiness({}, ops);
    expect(log).toEqual(["status", "start ezcardca", "start ezcomm", "status"]);
    expect(clock()).toBe(800);
    expect([result.ezcardcaStart?.started, result.ezmsrStart, result.ezcommStart?.started]).toEqual(
      [true, null, true],
    );
  });

  it("reads the programs once when none had to be started", async () => {
    const { ops, log } = scripted(sameAgent);
    const result = await checkPaymentModuleReadiness({ probeHttp: true }, ops);
    expect(log).toEqual(["status", "health"]);
    expect(result.final).toEqual(result.initial);
  });

  it("polls for 8 s, stops, waits 500 ms and starts the agent once", async () => {
    const { ops, log } = scripted({
      programs: { ezcardca: on, ezmsr: on, ezcomm: on },
      answers: false,
      answersAfterRestart: true,
      startable: ["ezcardca"],
    });
    const result = await checkPaymentModuleReadiness({ probeHttp: true }, ops);
    expect(log.filter((l) => l === "health")).toHaveLength(16 + 1);
    expect(log.slice(17, 19)).toEqual(["stop ezcardca", "start ezcardca"]);
    expect(result.ezcardcaRestarted).toBe(true);
  });

  it("never stops the agent while a charge of ours holds it, and reports it busy", async () => {
    const { ops, log } = scripted({
      programs: { ezcardca: on, ezmsr: on, ezcomm: on },
      answers: false,
      startable: ["ezcardca"],
      chargeOutstanding: true,
    });
    const result = await checkPaymentModuleReadiness({ probeHttp: true }, ops);
    expect(log).not.toContain("stop ezcardca");
    expect([result.summary, result.needsAttention, result.ezcardcaRestarted]).toEqual([
      READINESS_SUMMARIES.busy,
      true,
      false,
    ]);
    // The boot check does not probe, so it neither stops the agent nor calls it busy.
    const boot = await checkPaymentModuleReadiness(
      {},
      scripted({ ...sameAgent, chargeOutstanding: true }).ops,
    );
    expect(boot.summary).toBe(READINESS_SUMMARIES.ok);
  });

  it("answers at once outside the native shell without any command", async () => {
    const result = await checkPaymentModuleReadiness({ probeHttp: true }, nativeReadinessOps());
    expect(result.summary).toBe(READINESS_SUMMARIES.unsupported);
    expect(result.needsAttention).toBe(false);
    expect(result.initial.platform_supported).toBe(false);
  });
});
