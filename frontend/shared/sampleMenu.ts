// The menu of the demo without a hosted back end, loaded only when asked for so
// that a kiosk with a back end never carries it in its first load.

export interface SampleMenuItem {
  id: string;
  name: string;
  price: number;
  image: string;
  isSoldOut: boolean;
}

export function loadSampleMenu(): Promise<SampleMenuItem[]> {
  return import("./sampleMenuData").then((m) => m.SAMPLE_MENU.map((item) => ({ ...item })));
}
