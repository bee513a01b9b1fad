B08011744 Jean-Baptiste Lamarck, French naturalist
B08011779 Francis Scott Key, author of "The Star-Spangled Banner"
B08011819 Herman Melville, author of "Moby-Dick"
B08011936 Yves Saint Laurent, fashion designer
S08011774 Joseph Priestley isolates oxygen
S08011834 Slavery is abolished throughout the British Empire
S08011876 Colorado is admitted as the 38th US state
S08011981 MTV goes on the air with "Video Killed the Radio Star"
R08010801 Swiss National Day
B08021834 Frederic Auguste Bartholdi, sculptor of the Statue of Liberty
B08021924 James Baldwin, novelist and essayist
B08021932 Peter O'Toole, actor, "Lawrence of Arabia"
S08021776 Members of Congress sign the engrossed Declaration of Independence
S08021923 President Warren G. Harding dies in San Francisco
S08021990 Iraq invades Kuwait
B08031924 Leon Uris, author of "Exodus"
B08031926 Tony Bennett, singer
B08031941 Martha Stewart, businesswoman
S08031492 Columbus sets sail from Palos, Spain, on his first voyage
S08031914 Germany declares war on France
S08031958 The submarine USS Nautilus passes under the North Pole
B08041792 Percy Bysshe Shelley, English Romantic poet
B08041900 Elizabeth Bowes-Lyon, the Queen Mother
B08041901 Louis Armstrong, jazz trumpeter and singer
B08041961 Barack Obama, 44th US president
S08041914 Britain declares war on Germany
S08041944 Anne Frank and her family are arrested in their Amsterdam hiding place
B08051850 Guy de Maupassant, French short-story writer
B08051906 John Huston, film director
B08051930 Neil Armstrong, first man to walk on the Moon
S08051914 The first electric traffic signal is installed, in Cleveland, Ohio
S08051962 Nelson Mandela is arrested in South Africa
S08051963 The US, Britain and the USSR sign the Partial Test Ban Treaty
B08061809 Alfred, Lord Tennyson, English poet
B08061881 Alexander Fleming, discoverer of penicillin
B08061911 Lucille Ball, comedian of "I Love Lucy"
B08061928 Andy Warhol, pop artist
S08061926 Gertrude Ederle becomes the first woman to swim the English Channel
S08061945 An atomic bomb destroys Hiroshima
S08061965 President Johnson signs the Voting Rights Act
S08061991 Tim Berners-Lee opens the World Wide Web to the public
B08071876 Mata Hari, dancer executed as a spy
B08071942 Garrison Keillor, radio host and humorist
B08071975 Charlize Theron, actress
S08071782 George Washington creates the Badge of Military Merit, the Purple Heart
S08071974 Philippe Petit walks a tightrope between the Twin Towers in New York
B08081896 Marjorie Kinnan Rawlings, author of "The Yearling"
B08081937 Dustin Hoffman, actor
B08081981 Roger Federer, tennis champion
S08081963 The Great Train Robbery takes place in England
S08081969 The Beatles are photographed crossing Abbey Road
S08081974 Richard Nixon announces that he will resign the presidency
S08082008 The Summer Olympic Games open in Beijing
B08091631 John Dryden, English poet
B08091914 Tove Jansson, Finnish creator of the Moomins
B08091963 Whitney Houston, singer
S08091936 Jesse Owens wins his fourth gold medal at the Berlin Olympics
S08091945 An atomic bomb is dropped on Nagasaki
S08091965 Singapore becomes an independent nation
S08091974 Richard Nixon resigns; Gerald Ford becomes president
B08101874 Herbert Hoover, 31st US president
B08101960 Antonio Banderas, actor
S08101675 The foundation stone of the Royal Observatory at Greenwich is laid
S08101792 A Paris crowd storms the Tuileries Palace
S08101821 Missouri is admitted as the 24th US state
S08101846 The Smithsonian Institution is established
B08111921 Alex Haley, author of "Roots"
B08111950 Steve Wozniak, co-founder of Apple
B08111953 Hulk Hogan, wrestler
S08111965 Riots break out in the Watts district of Los Angeles
S08111999 A total eclipse of the Sun crosses Europe
B08121881 Cecil B. DeMille, director of "The Ten Commandments"
B08121887 Erwin Schrodinger, physicist famous for his cat
B08121971 Pete Sampras, tennis champion
S08121851 Isaac Singer is granted a patent for his sewing machine
S08121981 IBM introduces its Personal Computer, model 5150
B08131860 Annie Oakley, sharpshooter of the Wild West shows
B08131899 Alfred Hitchcock, master of suspense
B08131912 Ben Hogan, golfer
B08131926 Fidel Castro, Cuban revolutionary leader
S08131961 East Germany begins building the Berlin Wall
B08141867 John Galsworthy, author of "The Forsyte Saga"
B08141945 Steve Martin, comedian
B08141950 Gary Larson, cartoonist of "The Far Side"
B08141959 Earvin "Magic" Johnson, basketball star
S08141935 President Roosevelt signs the Social Security Act
S08141941 Roosevelt and Churchill issue the Atlantic Charter
S08141945 Japan's surrender is announced in the US: V-J Day
S08141947 Pakistan becomes independent
B08151769 Napoleon Bonaparte, Emperor of the French
B08151771 Walter Scott, author of "Ivanhoe"
B08151912 Julia Child, chef and television cook
S08151914 The Panama Canal opens to shipping
S08151947 India becomes independent
S08151969 The Woodstock music festival begins
R08150815 Independence Day in India, and the Feast of the Assumption
B08161888 T. E. Lawrence, "Lawrence of Arabia"
B08161920 Charles Bukowski, poet and novelist
B08161954 James Cameron, director of "Titanic"
B08161958 Madonna, singer
S08161858 Victoria and Buchanan exchange the first messages by Atlantic cable
S08161896 Gold is found in the Klondike, starting a gold rush
S08161977 Elvis Presley dies at Graceland
B08171786 Davy Crockett, frontiersman
B08171893 Mae West, actress
B08171943 Robert De Niro, actor
S08171807 Robert Fulton's steamboat sets off up the Hudson to Albany
S08171945 Indonesia declares independence
S08171945 George Orwell's "Animal Farm" is published
S08171978 Double Eagle II lands in France, the first balloon to cross the Atlantic
B08181774 Meriwether Lewis, explorer of the American West
B08181934 Roberto Clemente, baseball star and humanitarian
B08181936 Robert Redford, actor and director
S08181877 Asaph Hall discovers Phobos, a moon of Mars
S08181920 Tennessee ratifies the 19th Amendment, giving US women the vote
B08191871 Orville Wright, aviation pioneer
B08191883 Coco Chanel, fashion designer
B08191902 Ogden Nash, writer of light verse
B08191921 Gene Roddenberry, creator of "Star Trek"
B08191946 Bill Clinton, 42nd US president
S0819  14 Augustus, the first Roman emperor, dies
S08191839 The daguerreotype photographic process is made public in Paris
S08191991 Hard-liners attempt a coup against Gorbachev in Moscow
R08190819 World Photography Day
B08201778 Bernardo O'Higgins, liberator of Chile
B08201833 Benjamin Harrison, 23rd US president
B08201890 H. P. Lovecraft, writer of weird fiction
B08201948 Robert Plant, singer of Led Zeppelin
S08201977 Voyager 2 is launched
B08211904 Count Basie, jazz bandleader
B08211936 Wilt Chamberlain, basketball star
B08211986 Usain Bolt, sprinter
S08211831 Nat Turner leads a slave rebellion in Virginia
S08211911 The "Mona Lisa" is stolen from the Louvre
S08211959 Hawaii is admitted as the 50th US state
B08221862 Claude Debussy, French composer
B08221893 Dorothy Parker, writer and wit
B08221908 Henri Cartier-Bresson, French photographer
B08221920 Ray Bradbury, author of "Fahrenheit 451"
S08221485 Henry Tudor defeats Richard III at Bosworth Field
S08221864 The first Geneva Convention is signed
B08231754 Louis XVI, King of France
B08231912 Gene Kelly, dancer, "Singin' in the Rain"
B08231978 Kobe Bryant, basketball star
S08231305 William Wallace is executed in London
S08231939 Germany and the Soviet Union sign their non-aggression pact
B08241872 Max Beerbohm, English caricaturist and writer
B08241899 Jorge Luis Borges, Argentine writer
B08241957 Stephen Fry, actor and writer
S0824  79 Mount Vesuvius erupts and buries Pompeii (the traditional date)
S0824 410 The Visigoths under Alaric sack Rome
S08241572 The St. Bartholomew's Day massacre begins in Paris
S08241814 British troops burn the White House and the Capitol
S08242006 Astronomers reclassify Pluto as a dwarf planet
B08251530 Ivan the Terrible, first Tsar of Russia
B08251918 Leonard Bernstein, composer of "West Side Story"
B08251930 Sean Connery, the first film James Bond
B08251958 Tim Burton, film director
S08251916 The US National Park Service is created
S08251944 Paris is liberated
S08251991 Linus Torvalds announces his free operating system, later called Linux
B08261743 Antoine Lavoisier, father of modern chemistry
B08261906 Albert Sabin, developer of the oral polio vaccine
B08261910 Mother Teresa, missionary in Calcutta
S08261789 France adopts the Declaration of the Rights of Man and of the Citizen
S08261920 The 19th Amendment is certified: US women win the right to vote
R08260826 Women's Equality Day in the United States
B08271770 Georg Wilhelm Friedrich Hegel, German philosopher
B08271871 Theodore Dreiser, author of "Sister Carrie"
B08271908 Lyndon B. Johnson, 36th US president
S08271859 Edwin Drake strikes oil at Titusville, Pennsylvania
S08271883 The volcano Krakatoa explodes, heard thousands of miles away
S08271962 Mariner 2 is launched toward Venus
B08281749 Johann Wolfgang von Goethe, German poet of "Faust"
B08281917 Jack Kirby, comic-book artist
S08281845 The first issue of "Scientific American" is published
S08281963 Martin Luther King Jr. delivers his "I Have a Dream" speech
B08291632 John Locke, English philosopher
B08291915 Ingrid Bergman, actress
B08291920 Charlie Parker, jazz saxophonist
B08291958 Michael Jackson, the King of Pop
S08291949 The Soviet Union tests its first atomic bomb
S08291966 The Beatles play their last concert, at Candlestick Park
S08292005 Hurricane Katrina strikes the Gulf Coast of the US
B08301748 Jacques-Louis David, French painter
B08301797 Mary Shelley, author of "Frankenstein"
B08301871 Ernest Rutherford, physicist who split the atom
B08301930 Warren Buffett, investor
S08301963 The hotline between Washington and Moscow goes into service
S08301983 Guion Bluford becomes the first African American in space
B0831  12 Caligula, Roman emperor
B08311870 Maria Montessori, Italian educator
B08311945 Van Morrison, singer
B08311945 Itzhak Perlman, violinist
S08311980 The Gdansk Agreement gives birth to the Solidarity trade union
S08311997 Diana, Princess of Wales, dies in a car crash in Paris
R06210922 Summer in the northern hemisphere (roughly)
R00010003 Start of the month: a good time to back up the BBS.
R00010003CCopy the message base and the user file to a safe place.
R00140016 Mid-month: check the free space on the upload disk.
R00280002 Turn of the month: post the caller and download statistics.
R0013    6Friday the 13th! Mind the ladders and the black cats.
