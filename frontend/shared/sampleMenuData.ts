import type { SampleMenuItem } from "./sampleMenu";

export const SAMPLE_MENU: readonly SampleMenuItem[] = [
  { id: "sample-americano", name: "아메리카노", price: 4500, image: "", isSoldOut: false },
  { id: "sample-cafe-latte", name: "카페라떼", price: 5000, image: "", isSoldOut: false },
  { id: "sample-vanilla-latte", name: "바닐라라떼", price: 5500, image: "", isSoldOut: false },
  { id: "sample-cold-brew", name: "콜드브루", price: 5000, image: "", isSoldOut: false },
  { id: "sample-milk-tea", name: "밀크티", price: 5500, image: "", isSoldOut: false },
  { id: "sample-lemon-ade", name: "레몬에이드", price: 5500, image: "", isSoldOut: false },
  {
    id: "sample-strawberry-smoothie",
    name: "딸기 요거트 스무디",
    price: 6500,
    image: "",
    isSoldOut: false,
  },
  { id: "sample-cheesecake", name: "뉴욕 치즈케이크", price: 6000, image: "", isSoldOut: false },
  { id: "sample-salt-bread", name: "소금빵", price: 3500, image: "", isSoldOut: true },
  { id: "sample-croissant", name: "버터 크루아상", price: 4000, image: "", isSoldOut: false },
];
