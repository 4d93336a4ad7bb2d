// Injected into the page before its scripts run: a recording native bridge and
// recording stand-ins for speech synthesis and Web Audio.
(() => {
  const calls = [];
  window.__nativeCalls = calls;
  window.__KIOSK_NATIVE__ = {
    invoke(cmd, args) {
      calls.push({ cmd, args });
      if (cmd === "kicc_check_processes") {
        const entry = { running: false, installed: false };
        return Promise.resolve({
          ezcardca: entry,
          ezmsr: entry,
          ezcomm: entry,
          platform_supported: false,
        });
      }
      if (cmd === "init_printer")
        return Promise.resolve({ connected: true, port: "COM5", baud_rate: 9600, error: null });
      return Promise.reject(`the test bridge does not answer ${cmd}`);
    },
    listen() {
      return Promise.resolve(async () => {});
    },
  };

  const spoken = [];
  window.__spoken = spoken;
  let current = null;
  class RecordingUtterance {
    constructor(text) {
      this.text = text;
      this.lang = "";
      this.volume = 1;
      this.rate = 1;
      this.pitch = 1;
      this.voice = null;
      this.onend = null;
      this.onerror = null;
    }
  }
  const synth = {
    speak(u) {
      spoken.push({ text: u.text, lang: u.lang, volume: u.volume, voice: u.voice && u.voice.name });
      current = u;
      setTimeout(() => {
        if (current !== u) return;
        current = null;
        if (u.onend) u.onend({});
      }, 30);
    },
    cancel() {
      const u = current;
      current = null;
      if (u && u.onerror) u.onerror({ error: "interrupted" });
    },
    getVoices: () => [
      { lang: "ko-KR", name: "Korean", default: true },
      { lang: "en-US", name: "English" },
    ],
    addEventListener() {},
    removeEventListener() {},
  };
  Object.defineProperty(window, "speechSynthesis", { value: synth, configurable: true });
  window.SpeechSynthesisUtterance = RecordingUtterance;

  const tones = [];
  window.__tones = tones;
  class RecordingAudioContext {
    constructor() {
      this.state = "running";
      this.destination = {};
    }
    get currentTime() {
      return performance.now() / 1000;
    }
    resume() {
      return Promise.resolve();
    }
    createOscillator() {
      const osc = {
        frequency: { setValueAtTime: (v) => (osc.hz = v) },
        connect() {},
        start: () => tones.push(osc.hz),
        stop() {},
      };
      return osc;
    }
    createGain() {
      return {
        gain: {
          setValueAtTime() {},
          linearRampToValueAtTime() {},
          exponentialRampToValueAtTime() {},
        },
        connect() {},
      };
    }
  }
  window.AudioContext = RecordingAudioContext;
})();
